// SPDX-License-Identifier: MIT
// DOS names on the host file system: a name resolved to the host path it
// stands for, and whether two names are one host file. (Its full DOS path,
// as the dump header shows it: platform/files/full_path.h.)
//
// Names are DOS names of up to kNameLength characters, opened whole; an
// optional drive (only C:, the host root); components separated by '\' or
// '/'; each component looked up case-blind in its host directory; '.' and
// '..' as usual. A name converted from a host path on the command line is
// that host path, as the host resolves it. Failures come back as DOS error
// numbers; nothing here reports anything.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/counted_string.h"
#include "platform/base/dos_errors.h"
#include "platform/base/paths.h"

namespace platform {

// The sizes of names: every name buffer of the file layer is sized from
// this and from the host's sizes (platform/base/paths.h).
//
// A name is resolved whole, up to this many characters (an argument row's
// text); a longer one is refused (3), never shortened.
inline constexpr std::size_t kNameLength = 255;

// A file name as it travels from the command line down to the file
// services, with what the user typed. text is the DOS name as the program
// holds it (the parser upper-cases it); typed is the same name before the
// upper-casing, each character at its place in text (empty when no one typed
// it: a name from the environment, the program path or a test); hostPath is
// the host path, as typed, that the command line converted into text (empty
// for a DOS name). A plain value: the file the existence test opened
// travels beside it, with one owner (KeptFile, platform/files/files.h).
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

// The string forms of the file services take a name no one typed whole, up
// to kNameLength characters: call gets it as a DosName. A longer one is
// refused, never shortened (a shortened name could be another file's):
// call is not made, and refused comes back.
template <typename Result, typename Call>
Result WithNameNoOneTyped(std::string_view dosText, Result refused, Call call) {
  if (dosText.size() > kNameLength) return refused;
  return call(DosName(dosText));
}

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

}  // namespace platform
