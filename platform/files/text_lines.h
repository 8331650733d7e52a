// SPDX-License-Identifier: MIT
// A DOS text file read line by line, as the help file is read. Lines end at
// CR, a LF directly behind it belongs to the line end; the text ends at the
// physical end or at the first character 26.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files/files.h"

namespace platform {

// The bytes read from the file at a time.
inline constexpr std::size_t kTextBufferSize = 512;

struct TextFile {
  FileHandle file;
  std::uint8_t buffer[kTextBufferSize];
  std::size_t filled = 0;
  std::size_t next = 0;
  bool physicalEnd = false;
};

// Every result carries the DOS error and the host's (0 where the DOS rules
// decided without one).
struct TextEndResult {
  bool atEnd = false;
  DosError error = kNoError;
  int hostError = 0;
};

struct TextLineResult {
  std::size_t stored = 0;  // the characters stored
  DosError error = kNoError;
  int hostError = 0;
};

// Opens an existing regular file for reading, read-only whatever
// FileOpenMode says. Anything else, a folder, a FIFO or a device, is refused
// with 5 and never waited on; so is the empty name (2), as the standard
// input is no text file.
HostResult OpenTextFile(std::string_view dosName, TextFile& text);
// The same for the program's own text file (its help), a name no one
// typed: in a shared folder only the spelling an install gives it matches
// (ResolveProgramFileName), and it is read only when it belongs to the
// effective user, the folder's owner or the program file's owner; another
// user's file is refused with 5, and never read.
HostResult OpenProgramTextFile(std::string_view dosName, TextFile& text);
// At the physical end of the file or when the next character is 26 (and at
// a read failure, which the result carries).
TextEndResult TextAtEnd(TextFile& text);
// Reads one line: the characters up to the next CR or character 26, at most
// capacity of them into destination; then skips the rest of the line and its
// line end (CR and one LF directly behind it). A character 26 is never
// consumed. The characters stored come back, with a read failure.
TextLineResult TextReadLine(TextFile& text, char* destination, std::size_t capacity);
HostResult CloseTextFile(TextFile& text);

}  // namespace platform
