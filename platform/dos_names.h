// DOS names on the host file system: a name resolved to the host path it
// stands for, its full DOS path as the dump header shows it, and whether two
// names are one host file.
//
// Names are DOS names of up to kNameLength characters, opened whole; an
// optional drive (only C:, the host root); components separated by '\' or
// '/'; each component looked up case-blind in its host directory; '.' and
// '..' as usual. Failures come back as DOS error numbers; nothing here
// reports anything.
#pragma once

#include <limits.h>

#include <cstddef>
#include <string_view>

#include "platform/dos_errors.h"

namespace platform {

// The sizes of names, kept here together: every name buffer of the file
// layer is sized from these.
//
// A name is resolved whole, up to this many characters (an argument row's
// text); a longer one is refused (3), never shortened.
inline constexpr std::size_t kNameLength = 255;
// The longest host path, its closing zero byte included.
inline constexpr std::size_t kHostPathCapacity = PATH_MAX;
// The longest host directory entry name.
inline constexpr std::size_t kHostNameLength = NAME_MAX;
// The deepest current directory that ExpandPath writes, as its host path
// with the closing zero byte: a folder can lie deeper than the host's path
// limit, which bounds only the paths handed over in one piece.
inline constexpr std::size_t kCurrentDirectoryCapacity = 16 * PATH_MAX;
// A full DOS path: the drive and colon, the current directory written the
// DOS way (as long as its host path), a '\' and the name, a closing '\'.
inline constexpr std::size_t kFullPathCapacity = 2 + (kCurrentDirectoryCapacity - 1) + 1 + kNameLength + 1;

// A host path in a fixed buffer, always zero-terminated: absolute, or
// relative to the working directory (".", "a/b", "../a"), which host calls
// take as it is (AT_FDCWD), however deep the working directory lies.
struct HostPath {
  char text[kHostPathCapacity];
  std::size_t length = 0;
};

// A full DOS path, whole however deep the current directory.
struct FullDosPath {
  char text[kFullPathCapacity];
  std::size_t length = 0;
  std::string_view View() const { return {text, length}; }
};

// A DOS name resolved on the host. path names the file itself, or, when the
// last component matched nothing, the file that a create would make (its
// letters A..Z written as a..z).
struct ResolvedName {
  HostPath path;
  bool exists = false;
  bool directory = false;  // the name ends at a directory (".", "..", "\")
  DosError error = kNoError;
};

// Which command-line word a name came from when two words spell it in
// different cases: an open takes the first, a create the last.
enum class WordOrder { First, Last };

// Resolves a non-empty DOS name. Each component before the last must be an
// existing directory (else 3). Each is looked up among the entries of the
// same upper-case form (a..z, and 128..255 through the country's case map):
// the entry spelled as the host gave the component wins (as typed in the
// command-line word the name came from, then as it stands in the program's
// own host path, then in the working directory's), then the entry spelled
// exactly like the component, then the first in byte order. False, with
// resolved.error set, when the name cannot be resolved.
bool ResolveName(std::string_view dosName, ResolvedName& resolved, WordOrder order = WordOrder::First);

// True when both names resolve to existing files that are one host file
// (same device and inode), however they are spelled; the second is looked
// up as a create would. An empty name (a standard stream) is never the same
// as anything.
bool SameHostFile(std::string_view firstDosName, std::string_view secondDosName);

// The DOS full path of a name, as the dump header shows it: drive, the
// current directory written the DOS way unless the name starts with '\',
// then the name; '.' dropped, '..' removes the directory before it, a..z
// upper-cased, a control code (0..31, 127) written as '?'; the empty name
// gives the current directory with a closing '\'.
FullDosPath ExpandPath(std::string_view dosName);

}  // namespace platform
