// SPDX-License-Identifier: MIT
// DOS names on the host file system: a name resolved to the host path it
// stands for, its full DOS path as the dump header shows it, and whether two
// names are one host file.
//
// Names are DOS names of up to kNameLength characters, opened whole; an
// optional drive (only C:, the host root); components separated by '\' or
// '/'; each component looked up case-blind in its host directory; '.' and
// '..' as usual. A name converted from a host path on the command line is
// that host path, as the host resolves it. Failures come back as DOS error
// numbers; nothing here reports anything.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/counted_string.h"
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

// A file name as it travels from the command line down to the file
// services, with what the user typed. text is the DOS name as the program
// holds it (the parser upper-cases it); typed is the same name before the
// upper-casing, each character at its place in text (empty when no one typed
// it: a name from the environment, the program path or a test); hostPath is
// the host path, as typed, that the command line converted into text (empty
// for a DOS name). A plain value: the file the existence test opened
// travels beside it, with one owner (KeptFile, platform/files.h).
struct DosName {
  DosName() = default;
  // A name that no one typed.
  explicit DosName(std::string_view dosText) : text(dosText) {}

  CountedString<kNameLength> text;
  CountedString<kNameLength> typed;
  CountedString<kNameLength> hostPath;
};

// A name as the line in words shows it: the host path or the spelling the
// user typed, else the name as the program holds it (from the environment,
// the program path).
inline std::string_view NameAsTyped(const DosName& name) {
  if (!name.hostPath.Empty()) return name.hostPath.View();
  if (!name.typed.Empty()) return name.typed.View();
  return name.text.View();
}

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

// A name resolved on the host. path names the file itself, or, when the
// last component matched nothing, the file that a create would make. A file
// that appears under a new name of a shared folder between the lookup and
// the create is refused, never opened: it may be another user's.
struct ResolvedName {
  HostPath path;
  bool exists = false;
  bool directory = false;     // the name ends at a directory (".", "..", "\")
  bool hostPath = false;      // path is a converted host path, as typed
  bool sharedFolder = false;  // the last component lies in a shared folder
  DosError error = kNoError;
  // Why it failed: the host's own errno (ENOENT for a name the case-blind
  // lookup did not find), or the rule that decided where there is none (a
  // closed standard descriptor).
  int hostError = 0;
  DosRule rule = DosRule::None;
};

// Resolves a non-empty name. A converted host path is taken as the host
// resolves it (links and ".." included): missing is 2, a missing or
// non-directory folder on the way 3. A DOS name: each component before the
// last must be an existing directory (else 3). Each is looked up among the
// entries of the same upper-case form (a..z, and 128..255 through the
// country's case map): the entry spelled as the host gave the component wins
// (as typed, then as it stands in the program's own host path, then in the
// working directory's), then the entry spelled exactly like the component,
// then the first in byte order. In a shared folder (sticky and writable by
// others, like /tmp) a component matches only the entry spelled as typed
// (or as the name spells it, when no one typed it), so no other user's case
// twin takes its place; where the host refuses the listing of a folder only
// those spellings are asked. A new file is named by its last component as
// typed with A..Z written as a..z (exactly as typed in a shared folder).
// A name that cannot be resolved comes back with error and its reason set.
ResolvedName ResolveName(const DosName& name);
// A name no one typed (from the environment, the program path) is resolved
// whole, up to the host's path limit, not only kNameLength characters: a
// longer one fails (3), never shortened.
ResolvedName ResolveName(std::string_view dosName);
// A file that the install puts with the program (its help), named by a
// name no one typed: resolved as ResolveName does, but in a shared folder
// its last component matches only the spelling an install gives it, the
// program's own file name as the host spells it with its extension, if
// any, replaced by the component's (in lower case; in upper case when the
// program's file name is all upper case). Another user's case twin of it
// is never taken.
ResolvedName ResolveProgramFileName(std::string_view dosName);

// True when both names resolve to existing files that are one host file
// (same device and inode) and that file is a regular file or block device,
// which the dump would overwrite as it reads it; a terminal or /dev/null
// named twice is no such file. The second is looked up as a create would.
// An empty name (a standard stream) is never the same as anything.
bool SameHostFile(const DosName& first, const DosName& second);
// The same rule for two files as the host describes them.
bool SameDumpedFile(const struct stat& first, const struct stat& second);
bool SameHostFile(std::string_view firstDosName, std::string_view secondDosName);

// The DOS full path of a name, as the dump header shows it, written into
// path (the caller's, kept out of the stack: it is large): drive, the
// current directory written the DOS way unless the name starts with '\',
// then the name; '.' dropped, '..' removes the directory before it, a..z
// upper-cased, a control code (0..31, 127) written as '?'; the empty name
// gives the current directory with a closing '\'.
void ExpandPath(std::string_view dosName, FullDosPath& path);
// The same for a name; a converted host path is expanded from the host
// path: the real path of its folder as the host resolves it, then its last
// component as typed, written the DOS way (a '\' in a host name as '?').
// When that folder cannot be read (no descriptor left: 4), the result
// carries the DOS error and the host's, and path holds nothing: the header
// never shows another path instead.
HostResult ExpandPath(const DosName& name, FullDosPath& path);

// Start-up found a standard descriptor (0, 1 or 2) closed and put /dev/null
// in its place. A name whose links pass through /dev/fd/N or /proc/self/fd/N
// for it is that closed descriptor: ResolveName fails with 6 (invalid
// handle), so it is never the stand-in.
void StandardDescriptorClosedAtStart(int descriptor);
// Whether start-up found the standard descriptor closed.
bool StandardDescriptorClosed(int descriptor);

}  // namespace platform
