// SPDX-License-Identifier: MIT
// The file services on the host file system: opens and creates by DOS name,
// with DOS's read-only rule, and the read and write loops that POSIX needs
// (short reads from pipes, short writes, EINTR, non-blocking descriptors).
#include "platform/files/files.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/base/system_calls.h"
#include "platform/files/dos_names.h"
#include "platform/files/shared_folders.h"
#include "platform/files/standard_streams.h"
#include "platform/process/signals.h"

namespace platform {
namespace {

struct FileServices {
  std::uint8_t openMode = kOpenReadWrite;
};
constinit FileServices files;

// The file the existence test kept when it was opened with this access; -1
// otherwise (one of another access is closed).
int ClaimKeptFile(KeptFile kept, std::uint8_t mode) {
  if (kept.mode != mode) return -1;
  int descriptor = kept.descriptor;
  kept.descriptor = -1;
  return descriptor;
}

// The want of descriptors or memory: the existence test cannot answer.
bool IsResourceError(DosError error) { return error == kTooManyOpenFiles || error == kNotEnoughMemory; }

// The DOS read-only attribute: no write permission bit at all.
bool ReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

OpenResult Opened(int descriptor) { return {FileHandle{descriptor, false, false}, kNoError}; }
OpenResult Created(int descriptor) { return {FileHandle{descriptor, false, true}, kNoError}; }
OpenResult Failed(DosError error) { return {FileHandle{}, error}; }
// A name that could not be resolved, with the reason the resolution gave.
OpenResult Unresolved(const ResolvedName& resolved) {
  return {FileHandle{}, resolved.error, resolved.hostError, resolved.rule};
}
// The DOS rules refuse the file: access denied, for the rule's reason.
OpenResult Refused(DosRule rule) { return {FileHandle{}, kAccessDenied, 0, rule}; }
// The host call failed just now: its errno, and the DOS error it maps to.
OpenResult HostFailed(HostCall call) {
  int hostError = errno;
  return {FileHandle{}, DosErrorOf(hostError, call), hostError};
}

// Whether an open output is the open input (when one is given), which the
// dump would overwrite as it reads it.
bool IsTheInput(int output, FileHandle input) {
  struct stat outputStatus;
  struct stat inputStatus;
  return input.descriptor >= 0 && sys::FileStatus(output, &outputStatus) == 0 &&
         sys::FileStatus(input.descriptor, &inputStatus) == 0 && SameDumpedFile(outputStatus, inputStatus);
}

OpenResult CloseAndFail(int descriptor, OpenResult failure) {
  sys::Close(descriptor);
  return failure;
}

// A descriptor that someone made non-blocking: wait until it is ready, or
// until a signal starts an end (the caller's loop then finds it under way).
// False when the poll itself fails (errno tells why).
bool AwaitReady(int descriptor, short events) {
  pollfd waiting{descriptor, events, 0};
  for (;;) {
    if (sys::Poll(&waiting, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
    if (EndUnderWay()) return true;
  }
}

// Opens a resolved existing file with DOS's rules: never a directory, and
// for writing never a file without any write bit.
OpenResult OpenResolved(const ResolvedName& resolved, std::uint8_t mode, int extraFlags) {
  if (!resolved.exists) return {FileHandle{}, kFileNotFound, ENOENT};
  if (resolved.directory) return Refused(DosRule::Folder);
  bool writing = mode != kOpenReadOnly;
  int flags = (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | extraFlags;
  int descriptor = sys::OpenAt(AT_FDCWD, resolved.path.text, flags);
  if (descriptor < 0) return HostFailed(HostCall::LastPart);
  struct stat status;
  if (sys::FileStatus(descriptor, &status) != 0)
    return CloseAndFail(descriptor, HostFailed(HostCall::LastPart));
  if (S_ISDIR(status.st_mode)) return CloseAndFail(descriptor, Refused(DosRule::Folder));
  if (writing && ReadOnly(status)) return CloseAndFail(descriptor, Refused(DosRule::ReadOnlyFile));
  return Opened(descriptor);
}

}  // namespace

std::uint8_t FileOpenMode() { return files.openMode; }
void SetFileOpenMode(std::uint8_t mode) { files.openMode = mode; }

void KeptFile::Release(int descriptor) { sys::Close(descriptor); }

OpenResult OpenExistingFile(const DosName& name, std::uint8_t mode, KeptFile kept) {
  if (name.text.Empty()) return {FileHandle{kStandardInput, true, false}, kNoError};
  int claimed = ClaimKeptFile(std::move(kept), mode);
  if (claimed >= 0) return Opened(claimed);
  ResolvedName resolved = ResolveName(name);
  if (resolved.error != kNoError) return Unresolved(resolved);
  return OpenResolved(resolved, mode, 0);
}

OpenResult OpenExistingFile(std::string_view dosName, std::uint8_t mode) {
  return WithNameNoOneTyped(dosName, Failed(kPathNotFound),
                            [mode](const DosName& name) { return OpenExistingFile(name, mode); });
}

ProbeResult ProbeExistingFile(const DosName& name, std::uint8_t mode) {
  ProbeResult result;
  if (name.text.Empty()) return result;
  ResolvedName resolved = ResolveName(name);
  if (resolved.error != kNoError) {
    // A closed standard descriptor or the want of resources is no answer.
    if (resolved.error == kInvalidHandle || IsResourceError(resolved.error))
      result.fatalError = resolved.error;
    result.hostError = resolved.hostError;
    result.rule = resolved.rule;
    return result;
  }
  if (!resolved.exists || resolved.directory) {
    result.hostError = resolved.exists ? EISDIR : ENOENT;
    return result;
  }
  struct stat status;
  if (sys::FileStatusAt(AT_FDCWD, resolved.path.text, &status, 0) != 0) {
    result.hostError = errno;
    return result;
  }
  // A socket is opened by no one: the host's open says so in these words.
  if (S_ISSOCK(status.st_mode)) {
    result.hostError = ENXIO;
    return result;
  }
  bool writing = mode != kOpenReadOnly;
  if (S_ISFIFO(status.st_mode)) {
    int access = writing ? R_OK | W_OK : R_OK;
    if (writing && ReadOnly(status)) {
      result.rule = DosRule::ReadOnlyFile;
      return result;
    }
    result.openable = sys::AccessAt(AT_FDCWD, resolved.path.text, access, AT_EACCESS) == 0;
    if (!result.openable) result.hostError = errno;
    return result;
  }
  // A device is opened without waiting (a serial line waits for its
  // carrier), then made blocking again for the reads: its open is the
  // input's, since a second open of a serial line or a tape has effects of
  // its own. Should the flag stay, the reads wait for it by poll.
  bool regular = S_ISREG(status.st_mode);
  OpenResult opened = OpenResolved(resolved, mode, regular ? 0 : O_NONBLOCK);
  if (opened.error != kNoError) {
    if (IsResourceError(opened.error)) result.fatalError = opened.error;
    result.hostError = opened.rule == DosRule::Folder ? EISDIR : opened.hostError;
    result.rule = opened.rule;
    return result;
  }
  if (!regular) {
    int flags = sys::Control(opened.file.descriptor, F_GETFL);
    if (flags >= 0) sys::Control(opened.file.descriptor, F_SETFL, flags & ~O_NONBLOCK);
  }
  result.openable = true;
  result.kept = KeptFile(opened.file.descriptor, mode);
  return result;
}

OpenResult CreateFile(const DosName& name, FileHandle input) {
  // A closed standard output: /dev/null stands in its place only to keep
  // its number.
  if (name.text.Empty()) {
    if (StandardDescriptorClosed(kStandardOutput))
      return OpenResult{FileHandle{}, kInvalidHandle, 0, DosRule::StandardOutputClosed};
    // The standard output may be the input too (>> in, 1<>in): nothing is
    // written to it then.
    if (IsTheInput(kStandardOutput, input)) return Refused(DosRule::OutputIsTheInput);
    return OpenResult{FileHandle{kStandardOutput, true, true}, kNoError};
  }
  ResolvedName resolved = ResolveName(name);
  if (resolved.error != kNoError) return Unresolved(resolved);
  return CreateResolvedFile(resolved, input);
}

OpenResult CreateFile(std::string_view dosName) {
  return WithNameNoOneTyped(dosName, Failed(kPathNotFound),
                            [](const DosName& name) { return CreateFile(name, FileHandle{}); });
}

OpenResult CreateResolvedFile(const ResolvedName& resolved, FileHandle input) {
  if (resolved.directory) return Refused(DosRule::Folder);
  // Every spelling takes this one path. A new file is made exclusively; one
  // that appeared since the lookup is an existing file, with the read-only
  // rule, but in a shared folder it may be another user's, planted under the
  // name, and is refused. An existing one is opened with O_CREAT, as a
  // shell's '>' opens it, but never O_TRUNC: it is checked, and emptied
  // only when it may be written. In a shared folder a link or a file of
  // another user is refused (platform/files/shared_folders.h).
  PathOpened opened =
      OpenHostPath(resolved.path.text, resolved.exists ? PathUse::ExistingOutput : PathUse::NewOutput);
  if (opened.refused) return {FileHandle{}, kAccessDenied, opened.hostError};
  if (opened.descriptor < 0)
    return {FileHandle{}, DosErrorOf(opened.hostError, HostCall::LastPart), opened.hostError};
  int descriptor = opened.descriptor;
  bool existing = !opened.made;
  struct stat status;
  if (sys::FileStatus(descriptor, &status) != 0)
    return CloseAndFail(descriptor, HostFailed(HostCall::LastPart));
  if (S_ISDIR(status.st_mode)) return CloseAndFail(descriptor, Refused(DosRule::Folder));
  if (existing && ReadOnly(status)) return CloseAndFail(descriptor, Refused(DosRule::ReadOnlyFile));
  // The input, opened by now, once more by the open files: one swapped in
  // under the output's name since the names were compared is never emptied.
  if (IsTheInput(descriptor, input)) return CloseAndFail(descriptor, Refused(DosRule::OutputIsTheInput));
  if (S_ISREG(status.st_mode) && status.st_size != 0 && sys::Truncate(descriptor, 0) != 0)
    return CloseAndFail(descriptor, HostFailed(HostCall::Write));
  return Created(descriptor);
}

namespace {

// One read through the call given: again after EINTR, and after EAGAIN on
// a descriptor that someone made non-blocking once it is ready.
template <typename ReadCall>
ReadResult ReadOnce(int descriptor, ReadCall call) {
  ReadResult result;
  for (;;) {
    ssize_t got = call();
    if (got >= 0) {
      result.bytes = static_cast<std::int64_t>(got);
      return result;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReady(descriptor, POLLIN)) continue;
    result.hostError = errno;
    result.error = DosErrorOf(result.hostError, HostCall::Read);
    return result;
  }
}

}  // namespace

ReadResult ReadStream(FileHandle file, void* buffer, std::size_t size) {
  if (size == 0) return {};
  return ReadOnce(file.descriptor, [&] { return sys::Read(file.descriptor, buffer, size); });
}

ReadResult ReadSocket(FileHandle file, void* buffer, std::size_t size) {
  if (size == 0) return {};
  iovec room{buffer, size};
  msghdr message{};
  ReadResult result = ReadOnce(file.descriptor, [&] {
    message = msghdr{};
    message.msg_iov = &room;
    message.msg_iovlen = 1;
    return sys::ReceiveMessage(file.descriptor, &message, 0);
  });
  if (result.error != kNoError || (message.msg_flags & MSG_TRUNC) == 0) return result;
  // The host dropped the record's rest: none of it is shown.
  return {0, kReadFault, EMSGSIZE};
}

std::int64_t ReceiveBufferSize(FileHandle file) {
  int size = 0;
  socklen_t length = sizeof size;
  if (sys::SocketOption(file.descriptor, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0 || size < 0) return 0;
  return size;
}

ReadResult ReadFile(FileHandle file, void* buffer, std::size_t size) {
  ReadResult result;
  char* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  // A pipe delivers what its writer has written so far: read on until the
  // block is full or the stream ends.
  while (done < size) {
    ReadResult piece = ReadStream(file, bytes + done, size - done);
    done += static_cast<std::size_t>(piece.bytes);
    if (piece.error != kNoError) {
      result.error = piece.error;
      result.hostError = piece.hostError;
      break;
    }
    if (piece.bytes == 0) break;
  }
  result.bytes = static_cast<std::int64_t>(done);
  return result;
}

bool ReadWouldWait(FileHandle file) {
  pollfd asked{file.descriptor, POLLIN, 0};
  return sys::Poll(&asked, 1, 0) <= 0;
}

namespace {

// An end's write (platform/process/signals.h: the end's second): as much of the
// bytes as poll(POLLOUT) lets go within the second, in pieces of at most
// PIPE_BUF bytes that end at a line end where one lies within them (a pipe
// takes such a piece whole, so a reader gets whole lines); the rest is
// dropped (101). A write that the host holds (a terminal that reads slowly,
// where "ready" means only some room) is woken by the end's timer when the
// second is over. The bytes the host took land in written.
// Async-signal-safe.
struct EndWrite {
  int descriptor;
  const char* bytes;
  std::size_t size;
  std::size_t done;
  DosError result;
};

void WriteWhileTheTimerIsHeld(void* context) {
  EndWrite& end = *static_cast<EndWrite*>(context);
  while (end.done < end.size) {
    long long left = EndSecondLeft();
    if (left <= 0) {
      end.result = kDiskWriteFault;
      break;
    }
    pollfd wanted{end.descriptor, POLLOUT, 0};
    int ready = sys::Poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A reader gone (a write would raise SIGPIPE), a hang-up, the second
    // over: what is left is dropped.
    if (ready <= 0 || (wanted.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        (wanted.revents & POLLOUT) == 0) {
      end.result = kDiskWriteFault;
      break;
    }
    std::size_t piece = end.size - end.done < PIPE_BUF ? end.size - end.done : PIPE_BUF;
    const void* lineEnd = memrchr(end.bytes + end.done, '\n', piece);
    if (lineEnd != nullptr)
      piece = static_cast<std::size_t>(static_cast<const char*>(lineEnd) - (end.bytes + end.done)) + 1;
    ssize_t put = sys::Write(end.descriptor, end.bytes + end.done, piece);
    if (put > 0) {
      end.done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    end.result = put == 0 ? kDiskWriteFault : DosErrorOf(errno, HostCall::Write);
    break;
  }
}

DosError WriteWithinEndSecond(int descriptor, const char* bytes, std::size_t size, std::size_t* written) {
  *written = 0;
  if (size == 0) return kNoError;
  long long left = EndSecondLeft();
  if (left <= 0) return kDiskWriteFault;
  EndWrite end{descriptor, bytes, size, 0, kNoError};
  WithEndTimer(left, WriteWhileTheTimerIsHeld, &end);
  *written = end.done;
  return end.result;
}

}  // namespace

WriteResult WriteFile(FileHandle file, const void* buffer, std::size_t size, std::size_t* written) {
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  // A write may take only part of the bytes (a signal, a pipe): write on
  // until all are taken or the host refuses. Once an end is under way (a
  // signal came), the rest goes out only as far as the end's second allows.
  WriteResult result;
  while (done < size) {
    if (EndUnderWay()) {
      std::size_t taken = 0;
      result.error = WriteWithinEndSecond(file.descriptor, bytes + done, size - done, &taken);
      done += taken;
      break;
    }
    ssize_t put = sys::Write(file.descriptor, bytes + done, size - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) {
      result.error = kDiskWriteFault;
      break;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && AwaitReady(file.descriptor, POLLOUT)) continue;
    result.hostError = errno;
    result.error = DosErrorOf(result.hostError, HostCall::Write);
    break;
  }
  if (written != nullptr) *written = done;
  return result;
}

SeekResult SeekFile(FileHandle file, std::int64_t offset) {
  if (sys::Seek(file.descriptor, static_cast<off_t>(offset), SEEK_CUR) >= 0) return {};
  int hostError = errno;
  return {DosErrorOf(hostError, HostCall::Read), hostError};
}

SizeResult FileSize(FileHandle file) {
  SizeResult result;
  struct stat status;
  if (sys::FileStatus(file.descriptor, &status) != 0) {
    result.known = false;
    result.hostError = errno;
    result.error = DosErrorOf(result.hostError, HostCall::Read);
    return result;
  }
  // Only a character device can be a terminal: no query for a file.
  if (S_ISCHR(status.st_mode) && sys::IsTerminal(file.descriptor)) {
    result.terminal = true;
    return result;
  }
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    result.known = false;
    result.socket = S_ISSOCK(status.st_mode);
    return result;
  }
  // A file this layer opened stands at its start: its size is the file's.
  if (S_ISREG(status.st_mode) && !file.standardStream) {
    result.size = static_cast<std::int64_t>(status.st_size);
    return result;
  }
  off_t position = sys::Seek(file.descriptor, 0, SEEK_CUR);
  off_t end = position < 0 ? -1 : sys::Seek(file.descriptor, 0, SEEK_END);
  if (position < 0 || end < 0 || sys::Seek(file.descriptor, position, SEEK_SET) < 0) {
    result.known = false;
    return result;
  }
  // The bytes that reads will deliver: a standard input handed over part
  // read counts from where it stands.
  result.size = end > position ? static_cast<std::int64_t>(end - position) : 0;
  return result;
}

CloseResult CloseFile(FileHandle file) {
  if (file.standardStream || file.descriptor < 0) return {};
  // Linux releases the descriptor even when close reports EINTR.
  if (sys::Close(file.descriptor) == 0 || errno == EINTR) return {};
  int hostError = errno;
  return {DosErrorOf(hostError, file.output ? HostCall::Write : HostCall::Read), hostError};
}

bool StandardInputIsData() {
  if (StandardDescriptorClosed(kStandardInput)) return false;
  struct stat status;
  if (sys::FileStatus(kStandardInput, &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISREG(status.st_mode);
}

}  // namespace platform
