// DOS file services on the host file system.
//
// Names are DOS names: only the first 79 characters count; an optional drive
// (only C:, the host root); components separated by '\' or '/'; each component
// looked up case-blind in its host directory; '.' and '..' as usual. An empty
// name is the standard input (reading) or standard output (writing), which is
// never opened or closed. Host failures come back as DOS error numbers.
// No function here reports anything: callers decide, usually through
// RunTimeError (platform/program.h) with a location of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/counted_string.h"

namespace platform {

using DosError = std::uint16_t;
inline constexpr DosError kNoError = 0;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kReadFault = 30;
inline constexpr DosError kDiskWriteFault = 101;
inline constexpr DosError kHeapOverflow = 203;

// The process-wide access with which existing files are opened: 0 read-only,
// 2 read and write. It starts at 2.
inline constexpr std::uint8_t kOpenReadOnly = 0;
inline constexpr std::uint8_t kOpenReadWrite = 2;
std::uint8_t FileOpenMode();
void SetFileOpenMode(std::uint8_t mode);

// An open file. standardStream marks standard input or output, which no
// function here ever closes.
struct FileHandle {
  int descriptor = -1;
  bool standardStream = false;
};

struct OpenResult {
  FileHandle file;
  DosError error = kNoError;
};

// Opens an existing file with the given access (kOpenReadOnly or
// kOpenReadWrite). A directory is never opened (5). With kOpenReadWrite a file
// without any write permission bit is read-only (5), also for the superuser.
// The empty name gives the standard input.
OpenResult OpenExistingFile(std::string_view dosName, std::uint8_t mode);

// Creates a file for writing, or empties an existing case-blind match and
// writes it in place. A new file's letters A..Z are written as a..z. The
// empty name gives the standard output.
OpenResult CreateFile(std::string_view dosName);

struct ReadResult {
  std::int64_t bytes = 0;
  DosError error = kNoError;
};

// Reads until size bytes are delivered or the file ends (a pipe is read
// until the block is full or the stream ends). A terminal on standard input
// delivers nothing and is never waited on.
ReadResult ReadFile(FileHandle file, void* buffer, std::size_t size);

// Writes all size bytes; anything less is 101. Uses only write(2) and
// poll(2), so signal handlers may call it.
DosError WriteFile(FileHandle file, const void* buffer, std::size_t size);

struct SizeResult {
  std::int64_t size = 0;
  bool known = true;  // false for a stream that cannot be positioned (pipe)
  DosError error = kNoError;
};

// The size of an open file: the bytes from its position to its end (its
// whole size when it was just opened), its position left as it was. A
// regular file or block device is measured; a terminal is 0; a pipe, socket,
// FIFO or other device is not known.
SizeResult FileSize(FileHandle file);

// Closes a file; the standard streams are left open.
DosError CloseFile(FileHandle file);

// True when both names resolve to existing files that are one host file
// (same device and inode), however they are spelled. An empty name (a
// standard stream) is never the same as anything.
bool SameHostFile(std::string_view firstDosName, std::string_view secondDosName);

// The DOS full path of a name, as the dump header shows it: drive, the
// current directory written the DOS way unless the name starts with '\',
// then the name; '.' dropped, '..' removes the directory before it, a..z
// upper-cased; the empty name gives the current directory with a closing '\'.
CountedString<255> ExpandPath(std::string_view dosName);

// A text file read line by line, for the help file. Lines end at CR, a LF
// directly behind it belongs to the line end; the text ends at the physical
// end or at the first character 26.
struct TextFile {
  FileHandle file;
  std::uint8_t buffer[512];
  std::size_t filled = 0;
  std::size_t next = 0;
  bool physicalEnd = false;
};

// Opens for reading, read-only whatever FileOpenMode says.
DosError OpenTextFile(std::string_view dosName, TextFile& text);
// True at the physical end of the file or when the next character is 26.
// A read failure sets error.
bool TextAtEnd(TextFile& text, DosError& error);
// Reads one line: the characters up to the next CR or character 26, at most
// capacity of them into destination; then skips the rest of the line and its
// line end (CR and one LF directly behind it). A character 26 is never
// consumed. Returns the characters stored.
std::size_t TextReadLine(TextFile& text, char* destination, std::size_t capacity,
                         DosError& error);
DosError CloseTextFile(TextFile& text);

}  // namespace platform
