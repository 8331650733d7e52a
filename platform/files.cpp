// DOS file services on the host file system: DOS names resolved case-blind to
// host paths, host failures turned into DOS error numbers in one place, and
// the read and write loops that POSIX needs (short reads from pipes, short
// writes, EINTR).
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/country.h"

namespace platform {
namespace {

// Only the first 79 characters of a name take part in opening a file.
constexpr std::size_t kNameLength = 79;
constexpr std::size_t kHostPathCapacity = PATH_MAX;
constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;

struct FileServices {
  std::uint8_t openMode = kOpenReadWrite;
};
constinit FileServices files;

// What the failing host call was doing: one errno means different DOS errors
// depending on it.
enum class HostCall { PathPart, LastPart, Read, Write, Close };

DosError DosErrorOf(int hostError, HostCall call) {
  switch (hostError) {
    case ENOENT:
      return call == HostCall::PathPart ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    default:
      break;
  }
  switch (call) {
    case HostCall::Read:
      if (hostError == EIO) return kReadFault;
      break;
    case HostCall::Write:
    case HostCall::Close:
      // The bytes did not all reach the file.
      if (hostError == ENOSPC || hostError == EDQUOT || hostError == EFBIG || hostError == EIO)
        return kDiskWriteFault;
      break;
    case HostCall::PathPart:
    case HostCall::LastPart:
      break;
  }
  return kAccessDenied;
}

std::string_view CountedName(std::string_view dosName) {
  return dosName.substr(0, dosName.size() < kNameLength ? dosName.size() : kNameLength);
}

bool IsSeparator(char character) { return character == '\\' || character == '/'; }

// The upper-case form used to compare names: a..z, and 128..255 through the
// country's case map; nothing else changes.
unsigned char UpperCode(unsigned char code) {
  if (code >= 'a' && code <= 'z') return static_cast<unsigned char>(code - ('a' - 'A'));
  if (code >= 128) return CountryCaseMap(code);
  return code;
}

bool SameUpperForm(std::string_view first, const char* second) {
  std::size_t i = 0;
  for (; i < first.size(); ++i) {
    if (second[i] == '\0') return false;
    if (UpperCode(static_cast<unsigned char>(first[i])) != UpperCode(static_cast<unsigned char>(second[i])))
      return false;
  }
  return second[i] == '\0';
}

// A host path in a fixed buffer, always zero-terminated.
struct HostPath {
  char text[kHostPathCapacity];
  std::size_t length = 0;
};

void SetRoot(HostPath& path) {
  path.text[0] = '/';
  path.text[1] = '\0';
  path.length = 1;
}

bool Append(HostPath& path, std::string_view component) {
  std::size_t separator = path.length > 1 ? 1 : 0;
  if (path.length + separator + component.size() + 1 > sizeof path.text) return false;
  if (separator != 0) path.text[path.length++] = '/';
  std::memcpy(path.text + path.length, component.data(), component.size());
  path.length += component.size();
  path.text[path.length] = '\0';
  return true;
}

// Removes the last component; the root stays the root.
void RemoveLast(HostPath& path) {
  while (path.length > 1 && path.text[path.length - 1] != '/') --path.length;
  if (path.length > 1) --path.length;
  path.text[path.length] = '\0';
}

enum class Lookup { Found, Missing, Failed };

struct EntryName {
  char text[NAME_MAX + 1];
};

// Finds a component in a host directory: the entry spelled exactly like it
// wins; otherwise the first entry, in byte order, with the same upper-case
// form.
Lookup FindEntry(const HostPath& directory, std::string_view component, EntryName& found,
                 int& hostError) {
  // No host name holds a zero byte, nor is one longer than NAME_MAX.
  if (component.find('\0') != std::string_view::npos || component.size() > NAME_MAX) return Lookup::Missing;
  std::memcpy(found.text, component.data(), component.size());
  found.text[component.size()] = '\0';
  // The exact spelling needs only search permission on the directory.
  HostPath exact = directory;
  if (!Append(exact, found.text)) return Lookup::Missing;
  struct stat status;
  if (lstat(exact.text, &status) == 0) return Lookup::Found;
  if (errno != ENOENT) {
    hostError = errno;
    return Lookup::Failed;
  }
  DIR* entries = opendir(directory.text);
  if (entries == nullptr) {
    hostError = errno;
    return Lookup::Failed;
  }
  bool matched = false;
  while (dirent* entry = readdir(entries)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!SameUpperForm(component, entry->d_name)) continue;
    // strcmp compares as unsigned bytes: byte order of the names.
    if (matched && std::strcmp(entry->d_name, found.text) >= 0) continue;
    std::strcpy(found.text, entry->d_name);
    matched = true;
  }
  closedir(entries);
  return matched ? Lookup::Found : Lookup::Missing;
}

// A DOS name resolved on the host. path names the file itself, or, when the
// last component matched nothing, the file that a create would make (its
// letters A..Z written as a..z).
struct ResolvedName {
  HostPath path;
  bool exists = false;
  bool directory = false;  // the name ends at a directory (".", "..", "\")
  DosError error = kNoError;
};

bool Fail(ResolvedName& resolved, DosError error) {
  resolved.error = error;
  return false;
}

bool StartPath(std::string_view& rest, ResolvedName& resolved) {
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return Fail(resolved, kPathNotFound);
    rest.remove_prefix(2);
  }
  if (!rest.empty() && IsSeparator(rest[0])) {
    SetRoot(resolved.path);
    return true;
  }
  if (getcwd(resolved.path.text, sizeof resolved.path.text) == nullptr || resolved.path.text[0] != '/')
    return Fail(resolved, kPathNotFound);
  resolved.path.length = std::strlen(resolved.path.text);
  return true;
}

// The next component up to a separator; rest moves behind it.
std::string_view NextComponent(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && !IsSeparator(rest[end])) ++end;
  std::string_view component = rest.substr(0, end);
  rest.remove_prefix(end < rest.size() ? end + 1 : end);
  return component;
}

bool EnterDirectory(ResolvedName& resolved, std::string_view component) {
  EntryName entry;
  int hostError = 0;
  switch (FindEntry(resolved.path, component, entry, hostError)) {
    case Lookup::Found:
      break;
    case Lookup::Missing:
      return Fail(resolved, kPathNotFound);
    case Lookup::Failed:
      return Fail(resolved, DosErrorOf(hostError, HostCall::PathPart));
  }
  if (!Append(resolved.path, entry.text)) return Fail(resolved, kPathNotFound);
  struct stat status;
  if (stat(resolved.path.text, &status) != 0) return Fail(resolved, DosErrorOf(errno, HostCall::PathPart));
  if (!S_ISDIR(status.st_mode)) return Fail(resolved, kPathNotFound);
  return true;
}

bool ResolveLast(ResolvedName& resolved, std::string_view component) {
  if (component.empty() || component == "." || component == "..") {
    if (component == "..") RemoveLast(resolved.path);
    resolved.exists = true;
    resolved.directory = true;
    return true;
  }
  EntryName entry;
  int hostError = 0;
  switch (FindEntry(resolved.path, component, entry, hostError)) {
    case Lookup::Found:
      resolved.exists = true;
      if (!Append(resolved.path, entry.text)) return Fail(resolved, kFileNotFound);
      return true;
    case Lookup::Missing:
      break;
    case Lookup::Failed:
      return Fail(resolved, DosErrorOf(hostError, HostCall::LastPart));
  }
  // A name for a new file: no zero byte can be written into a host name.
  if (component.find('\0') != std::string_view::npos || component.size() > NAME_MAX)
    return Fail(resolved, kFileNotFound);
  char lowered[kNameLength];
  for (std::size_t i = 0; i < component.size(); ++i) {
    char character = component[i];
    lowered[i] = (character >= 'A' && character <= 'Z') ? static_cast<char>(character + ('a' - 'A')) : character;
  }
  if (!Append(resolved.path, std::string_view(lowered, component.size()))) return Fail(resolved, kFileNotFound);
  return true;
}

// Resolves a non-empty DOS name (already cut to 79 characters).
bool Resolve(std::string_view dosName, ResolvedName& resolved) {
  std::string_view rest = dosName;
  if (!StartPath(rest, resolved)) return false;
  for (;;) {
    std::string_view component = NextComponent(rest);
    if (rest.empty() && (component.size() == 0 || !IsSeparator(dosName.back())))
      return ResolveLast(resolved, component);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      RemoveLast(resolved.path);
      continue;
    }
    if (!EnterDirectory(resolved, component)) return false;
  }
}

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

char UpperLetter(char character) {
  return (character >= 'a' && character <= 'z') ? static_cast<char>(character - ('a' - 'A')) : character;
}

// A full DOS path being built: the drive, then "\COMPONENT" per folder. It is
// built at full length first (the current directory may be long) and cut to
// 255 characters at the end.
struct DosPathText {
  char text[2 + kHostPathCapacity + kNameLength + 2];
  std::size_t length = 0;
};

// Textual, as DOS expands: "." is dropped, ".." removes the folder before
// it (never the drive), a..z are upper-cased.
void AppendDosComponent(DosPathText& path, std::string_view component) {
  if (component.empty() || component == ".") return;
  if (component == "..") {
    while (path.length > 2 && path.text[path.length - 1] != '\\') --path.length;
    if (path.length > 2) --path.length;
    return;
  }
  path.text[path.length++] = '\\';
  for (char character : component) path.text[path.length++] = UpperLetter(character);
}

// The host's working directory written the DOS way: /home/ann is \HOME\ANN.
void AppendCurrentDirectory(DosPathText& path) {
  char directory[kHostPathCapacity];
  if (getcwd(directory, sizeof directory) == nullptr || directory[0] != '/') return;
  std::string_view rest(directory);
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    if (end == std::string_view::npos) end = rest.size();
    AppendDosComponent(path, rest.substr(0, end));
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
}

}  // namespace

std::uint8_t FileOpenMode() { return files.openMode; }
void SetFileOpenMode(std::uint8_t mode) { files.openMode = mode; }

OpenResult OpenExistingFile(std::string_view dosName, std::uint8_t mode) {
  std::string_view name = CountedName(dosName);
  if (name.empty()) return {FileHandle{kStandardInput, true}, kNoError};
  ResolvedName resolved;
  if (!Resolve(name, resolved)) return Failed(resolved.error);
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
  std::string_view name = CountedName(dosName);
  if (name.empty()) return {FileHandle{kStandardOutput, true}, kNoError};
  ResolvedName resolved;
  if (!Resolve(name, resolved)) return Failed(resolved.error);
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

bool SameHostFile(std::string_view firstDosName, std::string_view secondDosName) {
  std::string_view firstName = CountedName(firstDosName);
  std::string_view secondName = CountedName(secondDosName);
  if (firstName.empty() || secondName.empty()) return false;
  ResolvedName first;
  ResolvedName second;
  if (!Resolve(firstName, first) || !Resolve(secondName, second)) return false;
  if (!first.exists || !second.exists) return false;
  struct stat firstStatus;
  struct stat secondStatus;
  if (stat(first.path.text, &firstStatus) != 0 || stat(second.path.text, &secondStatus) != 0) return false;
  return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

CountedString<255> ExpandPath(std::string_view dosName) {
  std::string_view rest = CountedName(dosName);
  DosPathText path;
  char drive = 'C';
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = UpperLetter(rest[0]);
    rest.remove_prefix(2);
  }
  path.text[path.length++] = drive;
  path.text[path.length++] = ':';
  bool fromRoot = !rest.empty() && IsSeparator(rest[0]);
  // Any drive but C: stands at its root.
  if (!fromRoot && drive == 'C') AppendCurrentDirectory(path);
  bool closing = rest.empty() || IsSeparator(rest.back());
  while (!rest.empty()) AppendDosComponent(path, NextComponent(rest));
  if (path.length == 2 || closing) path.text[path.length++] = '\\';
  return CountedString<255>(std::string_view(path.text, path.length));
}

namespace {

// The next character of a text file, filling the buffer when it is used up;
// -1 at the physical end or after a read failure.
int PeekText(TextFile& text, DosError& error) {
  if (text.next < text.filled) return text.buffer[text.next];
  if (text.physicalEnd) return -1;
  ReadResult read = ReadFile(text.file, text.buffer, sizeof text.buffer);
  text.next = 0;
  text.filled = static_cast<std::size_t>(read.bytes);
  if (read.error != kNoError) {
    error = read.error;
    text.physicalEnd = true;
  }
  if (text.filled == 0) {
    text.physicalEnd = true;
    return -1;
  }
  return text.buffer[0];
}

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfText = 26;

}  // namespace

DosError OpenTextFile(std::string_view dosName, TextFile& text) {
  OpenResult opened = OpenExistingFile(dosName, kOpenReadOnly);
  if (opened.error != kNoError) return opened.error;
  text.file = opened.file;
  text.filled = 0;
  text.next = 0;
  text.physicalEnd = false;
  return kNoError;
}

bool TextAtEnd(TextFile& text, DosError& error) {
  int next = PeekText(text, error);
  return next < 0 || next == kEndOfText;
}

std::size_t TextReadLine(TextFile& text, char* destination, std::size_t capacity, DosError& error) {
  std::size_t stored = 0;
  for (;;) {
    int next = PeekText(text, error);
    if (next < 0 || next == kEndOfText) return stored;
    ++text.next;
    if (next == kCarriageReturn) {
      if (PeekText(text, error) == kLineFeed) ++text.next;
      return stored;
    }
    if (stored < capacity) destination[stored++] = static_cast<char>(next);
  }
}

DosError CloseTextFile(TextFile& text) {
  DosError error = CloseFile(text.file);
  text.file = FileHandle{};
  return error;
}

}  // namespace platform
