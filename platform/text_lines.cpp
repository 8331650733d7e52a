// SPDX-License-Identifier: MIT
// The line reader of DOS text files, buffered over the file services.
#include "platform/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_names.h"
#include "platform/shared_folders.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfText = 26;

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
    text.hostError = read.hostError;
    text.physicalEnd = true;
  }
  if (text.filled == 0) {
    text.physicalEnd = true;
    return -1;
  }
  return text.buffer[0];
}

// The open's host call failed just now: its errno kept, the DOS error back.
DosError HostFailed(TextFile& text) {
  text.hostError = errno;
  return DosErrorOf(text.hostError, HostCall::LastPart);
}

// An opened regular file, read from its start; the reads may wait again.
DosError TakeOpened(int descriptor, TextFile& text) {
  sys::Control(descriptor, F_SETFL, sys::Control(descriptor, F_GETFL) & ~O_NONBLOCK);
  text.file = FileHandle{descriptor, false};
  text.filled = 0;
  text.next = 0;
  text.physicalEnd = false;
  return kNoError;
}

}  // namespace

DosError OpenTextFile(std::string_view dosName, TextFile& text) {
  text.hostError = 0;
  if (dosName.empty()) return kFileNotFound;
  ResolvedName resolved;
  if (!ResolveName(dosName, resolved)) return resolved.error;
  if (!resolved.exists) return kFileNotFound;
  if (resolved.directory) return kAccessDenied;
  // Only a regular file ends: a FIFO would block the open or the reads, a
  // device such as /dev/zero never ends. Such a file is never opened; the
  // open cannot wait should one have taken the name since, and the opened
  // file is checked again.
  struct stat status;
  if (sys::PathStatus(resolved.path.text, &status) != 0) return HostFailed(text);
  if (!S_ISREG(status.st_mode)) return kAccessDenied;
  int descriptor = sys::Open(resolved.path.text, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return HostFailed(text);
  if (sys::FileStatus(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    sys::Close(descriptor);
    return kAccessDenied;
  }
  return TakeOpened(descriptor, text);
}

DosError OpenProgramTextFile(std::string_view dosName, TextFile& text) {
  text.hostError = 0;
  if (dosName.empty()) return kFileNotFound;
  ResolvedName resolved;
  if (!ResolveProgramFileName(dosName, resolved)) return resolved.error;
  if (!resolved.exists) return kFileNotFound;
  if (resolved.directory) return kAccessDenied;
  PathOpened opened = OpenHostPath(resolved.path.text, PathUse::ProgramText);
  if (opened.refused) {
    text.hostError = opened.hostError;
    return kAccessDenied;
  }
  if (opened.descriptor < 0) {
    text.hostError = opened.hostError;
    return DosErrorOf(text.hostError, HostCall::LastPart);
  }
  return TakeOpened(opened.descriptor, text);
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
  CloseResult closed = CloseFile(text.file);
  text.file = FileHandle{};
  if (closed.error != kNoError) text.hostError = closed.hostError;
  return closed.error;
}

}  // namespace platform
