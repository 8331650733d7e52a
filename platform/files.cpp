// The file services on the host file system: opens and creates by DOS name,
// with DOS's read-only rule, and the read and write loops that POSIX needs
// (short reads from pipes, short writes, EINTR, non-blocking descriptors).
#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"

namespace platform {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

struct FileServices {
  std::uint8_t openMode = kOpenReadWrite;
};
constinit FileServices files;

// The DOS read-only attribute: no write permission bit at all.
bool ReadOnly(const struct stat& status) { return (status.st_mode & 0222) == 0; }

OpenResult Opened(int descriptor) { return {FileHandle{descriptor, false}, kNoError}; }
OpenResult Failed(DosError error) { return {FileHandle{}, error}; }

OpenResult CloseAndFail(int descriptor, DosError error) {
  close(descriptor);
  return Failed(error);
}

bool IsTerminal(int descriptor) { return isatty(descriptor) == 1; }

// A descriptor that someone made non-blocking: wait until it is ready.
void AwaitReady(int descriptor, short events) {
  pollfd waiting{descriptor, events, 0};
  while (poll(&waiting, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::uint8_t FileOpenMode() { return files.openMode; }
void SetFileOpenMode(std::uint8_t mode) { files.openMode = mode; }

OpenResult OpenExistingFile(std::string_view dosName, std::uint8_t mode) {
  if (dosName.empty()) return {FileHandle{kStandardInput, true}, kNoError};
  ResolvedName resolved;
  if (!ResolveName(dosName, resolved)) return Failed(resolved.error);
  if (!resolved.exists) return Failed(kFileNotFound);
  if (resolved.directory) return Failed(kAccessDenied);
  bool writing = mode != kOpenReadOnly;
  int descriptor = open(resolved.path.text, (writing ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return Failed(DosErrorOf(errno, HostCall::LastPart));
  struct stat status;
  if (fstat(descriptor, &status) != 0) return CloseAndFail(descriptor, DosErrorOf(errno, HostCall::LastPart));
  if (S_ISDIR(status.st_mode)) return CloseAndFail(descriptor, kAccessDenied);
  if (writing && ReadOnly(status)) return CloseAndFail(descriptor, kAccessDenied);
  return Opened(descriptor);
}

OpenResult CreateFile(std::string_view dosName) {
  if (dosName.empty()) return {FileHandle{kStandardOutput, true}, kNoError};
  ResolvedName resolved;
  if (!ResolveName(dosName, resolved)) return Failed(resolved.error);
  if (resolved.directory) return Failed(kAccessDenied);
  // Opened without O_TRUNC: an existing file is checked first and emptied
  // only when it may be written.
  int descriptor = open(resolved.path.text, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor < 0) return Failed(DosErrorOf(errno, HostCall::LastPart));
  struct stat status;
  if (fstat(descriptor, &status) != 0) return CloseAndFail(descriptor, DosErrorOf(errno, HostCall::LastPart));
  if (S_ISDIR(status.st_mode)) return CloseAndFail(descriptor, kAccessDenied);
  if (resolved.exists && ReadOnly(status)) return CloseAndFail(descriptor, kAccessDenied);
  if (S_ISREG(status.st_mode) && status.st_size != 0 && ftruncate(descriptor, 0) != 0)
    return CloseAndFail(descriptor, DosErrorOf(errno, HostCall::Write));
  return Opened(descriptor);
}

ReadResult ReadFile(FileHandle file, void* buffer, std::size_t size) {
  ReadResult result;
  // A terminal delivers nothing: the program never waits for typed input.
  if (IsTerminal(file.descriptor)) return result;
  char* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  // A pipe delivers what its writer has written so far: read on until the
  // block is full or the stream ends.
  while (done < size) {
    ssize_t got = read(file.descriptor, bytes + done, size - done);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      AwaitReady(file.descriptor, POLLIN);
      continue;
    }
    result.error = DosErrorOf(errno, HostCall::Read);
    break;
  }
  result.bytes = static_cast<std::int64_t>(done);
  return result;
}

DosError WriteFile(FileHandle file, const void* buffer, std::size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  // A write may take only part of the bytes (a signal, a pipe): write on
  // until all are taken or the host refuses.
  while (done < size) {
    ssize_t put = write(file.descriptor, bytes + done, size - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put == 0) return kDiskWriteFault;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      AwaitReady(file.descriptor, POLLOUT);
      continue;
    }
    return DosErrorOf(errno, HostCall::Write);
  }
  return kNoError;
}

SizeResult FileSize(FileHandle file) {
  SizeResult result;
  struct stat status;
  if (fstat(file.descriptor, &status) != 0) {
    result.known = false;
    result.error = DosErrorOf(errno, HostCall::Read);
    return result;
  }
  if (IsTerminal(file.descriptor)) return result;
  if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) {
    result.known = false;
    return result;
  }
  off_t position = lseek(file.descriptor, 0, SEEK_CUR);
  off_t end = position < 0 ? -1 : lseek(file.descriptor, 0, SEEK_END);
  if (position < 0 || end < 0 || lseek(file.descriptor, position, SEEK_SET) < 0) {
    result.known = false;
    return result;
  }
  // The bytes that reads will deliver: a standard input handed over part
  // read counts from where it stands.
  result.size = end > position ? static_cast<std::int64_t>(end - position) : 0;
  return result;
}

DosError CloseFile(FileHandle file) {
  if (file.standardStream || file.descriptor < 0) return kNoError;
  // Linux releases the descriptor even when close reports EINTR.
  if (close(file.descriptor) != 0 && errno != EINTR) return DosErrorOf(errno, HostCall::Close);
  return kNoError;
}

}  // namespace platform
