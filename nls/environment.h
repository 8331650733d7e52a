// SPDX-License-Identifier: MIT
// Environment and file queries: the strings of the environment block, a
// variable's value, the program's own path, and whether a file can be opened.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/base/counted_string.h"
#include "platform/files/dos_names.h"
#include "platform/files/files.h"

// The running program's own path, which lies behind the strings and the count.
CountedString<255> ProgramPath();
// The first string that begins with the upper-cased name, with everything up
// to its first "=" dropped; empty when no string begins so.
CountedString<255> GetEnvValue(const CountedString<255>& name);

// The same two, whole however long (the block has no DOS size limit here),
// for a name built from them that must never be a shortened one: views of
// the environment block, which lives for the run.
std::string_view WholeProgramPath();
std::string_view WholeEnvValue(const CountedString<255>& name);

// True when the file can be opened with the FileOpenMode in force; the empty
// name (standard input) is true. A failed open leaves no error behind. A
// FIFO answers from its type and access rights, unopened; a socket is never
// a file. When the host cannot answer for want of descriptors (4) or memory
// (8), or the name reaches a standard descriptor closed at start (6), the
// program ends through the run-time error report. Nothing is kept open.
bool FileExists(const platform::DosName& name);
// The same for a name that no one typed.
bool FileExists(const CountedString<255>& name);

// The same test for the input: when it is false, why in the host's terms
// (an errno value: ENOENT, EACCES, EISDIR, ELOOP, ...); a regular file or
// device it opened comes back kept, for the open that follows, so the input
// is opened once.
struct FileExistence {
  bool exists = false;
  int whyNot = 0;
  platform::KeptFile kept;
};
FileExistence CheckFileExists(const platform::DosName& name);

// --- Seams for tests ---------------------------------------------------

// The walk of the block that GetEnvValue makes, on its own: the number of
// strings, and the n-th of them (1..EnvCount(); empty outside).
std::int16_t EnvCount();
CountedString<255> EnvString(std::int16_t n);
