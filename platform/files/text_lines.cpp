// SPDX-License-Identifier: MIT
// The line reader of DOS text files, buffered over the file services.
#include "platform/files/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/system_calls.h"
#include "platform/files/dos_names.h"
#include "platform/files/shared_folders.h"

namespace platform {
namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
constexpr int kEndOfText = 26;

// The next character of a text file, filling the buffer when it is used up;
// -1 at the physical end or after a read failure, which lands in failed
// (the first one only: the file is at its end after it).
int PeekText(TextFile& text, HostResult& failed) {
  if (text.next < text.filled) return text.buffer[text.next];
  if (text.physicalEnd) return -1;
  ReadResult read = ReadFile(text.file, text.buffer, sizeof text.buffer);
  text.next = 0;
  text.filled = static_cast<std::size_t>(read.bytes);
  if (read.error != kNoError) {
    failed = {read.error, read.hostError};
    text.physicalEnd = true;
  }
  if (text.filled == 0) {
    text.physicalEnd = true;
    return -1;
  }
  return text.buffer[0];
}

// The open's host call failed just now: its errno and the DOS error.
HostResult HostFailed() {
  int hostError = errno;
  return {DosErrorOf(hostError, HostCall::LastPart), hostError};
}

// An opened regular file, read from its start; the reads may wait again.
HostResult TakeOpened(int descriptor, TextFile& text) {
  sys::Control(descriptor, F_SETFL, sys::Control(descriptor, F_GETFL) & ~O_NONBLOCK);
  text.file = FileHandle{descriptor, false};
  text.filled = 0;
  text.next = 0;
  text.physicalEnd = false;
  return {};
}

// The existing file a text file is opened from, resolved by resolve: 2 for
// the empty name or a missing file, 5 for a folder.
DosError ResolveTextFile(std::string_view dosName, ResolvedName (*resolve)(std::string_view),
                         ResolvedName& resolved) {
  if (dosName.empty()) return kFileNotFound;
  resolved = resolve(dosName);
  if (resolved.error != kNoError) return resolved.error;
  if (!resolved.exists) return kFileNotFound;
  if (resolved.directory) return kAccessDenied;
  return kNoError;
}

}  // namespace

HostResult OpenTextFile(std::string_view dosName, TextFile& text) {
  ResolvedName resolved;
  if (DosError error = ResolveTextFile(dosName, ResolveName, resolved); error != kNoError) return {error};
  // Only a regular file ends: a FIFO would block the open or the reads, a
  // device such as /dev/zero never ends. Such a file is never opened; the
  // open cannot wait should one have taken the name since, and the opened
  // file is checked again.
  struct stat status;
  if (sys::PathStatus(resolved.path.text, &status) != 0) return HostFailed();
  if (!S_ISREG(status.st_mode)) return {kAccessDenied};
  int descriptor = sys::Open(resolved.path.text, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) return HostFailed();
  if (sys::FileStatus(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    sys::Close(descriptor);
    return {kAccessDenied};
  }
  return TakeOpened(descriptor, text);
}

HostResult OpenProgramTextFile(std::string_view dosName, TextFile& text) {
  ResolvedName resolved;
  if (DosError error = ResolveTextFile(dosName, ResolveProgramFileName, resolved); error != kNoError)
    return {error};
  PathOpened opened = OpenHostPath(resolved.path.text, PathUse::ProgramText);
  if (opened.refused) return {kAccessDenied, opened.hostError};
  if (opened.descriptor < 0) return {DosErrorOf(opened.hostError, HostCall::LastPart), opened.hostError};
  return TakeOpened(opened.descriptor, text);
}

TextEndResult TextAtEnd(TextFile& text) {
  HostResult failed;
  int next = PeekText(text, failed);
  return {next < 0 || next == kEndOfText, failed.error, failed.hostError};
}

TextLineResult TextReadLine(TextFile& text, char* destination, std::size_t capacity) {
  TextLineResult result;
  HostResult failed;
  for (;;) {
    int next = PeekText(text, failed);
    if (next < 0 || next == kEndOfText) break;
    ++text.next;
    if (next == kCarriageReturn) {
      if (PeekText(text, failed) == kLineFeed) ++text.next;
      break;
    }
    if (result.stored < capacity) destination[result.stored++] = static_cast<char>(next);
  }
  result.error = failed.error;
  result.hostError = failed.hostError;
  return result;
}

HostResult CloseTextFile(TextFile& text) {
  CloseResult closed = CloseFile(text.file);
  text.file = FileHandle{};
  return closed;
}

}  // namespace platform
