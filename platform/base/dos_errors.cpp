// SPDX-License-Identifier: MIT
// Host failures as DOS error numbers.
#include "platform/base/dos_errors.h"

#include <cerrno>

namespace platform {

DosError DosErrorOf(int hostError, HostCall call) {
  switch (hostError) {
    case ENOENT: return call == HostCall::PathPart ? kPathNotFound : kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    // A descriptor that is not open (or not open for this): DOS's invalid
    // handle.
    case EBADF: return kInvalidHandle;
    case ENOMEM: return kNotEnoughMemory;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDenied;
    default: break;
  }
  switch (call) {
    case HostCall::Read:
      if (hostError == EIO) return kReadFault;
      break;
    case HostCall::Write:
      // The bytes did not all reach the file.
      if (hostError == ENOSPC || hostError == EDQUOT || hostError == EFBIG || hostError == EIO)
        return kDiskWriteFault;
      break;
    case HostCall::PathPart:
    case HostCall::LastPart: break;
  }
  return kAccessDenied;
}

}  // namespace platform
