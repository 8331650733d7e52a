// SPDX-License-Identifier: MIT
// DOS names resolved case-blind to host paths, converted host paths taken as
// the host resolves them, and same-file identity by device and inode.
#include "platform/files/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/base/paths.h"
#include "platform/base/system_calls.h"
#include "platform/files/shared_folders.h"
#include "platform/files/standard_streams.h"
#include "platform/process/country.h"

namespace platform {
namespace {

// Names compare by the country data's upper-case form (CountryUpper).
bool SameUpperForm(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i)
    if (CountryUpper(static_cast<unsigned char>(first[i])) !=
        CountryUpper(static_cast<unsigned char>(second[i])))
      return false;
  return true;
}

static_assert(kHostPathCapacity > kNameLength + 1, "the host path of any name fits");

bool IsCurrent(const HostPath& path) { return path.length == 1 && path.text[0] == '.'; }

bool Append(HostPath& path, std::string_view component) {
  if (IsCurrent(path)) path.length = 0;
  std::size_t separator = (path.length == 0 || (path.length == 1 && path.text[0] == '/')) ? 0 : 1;
  if (path.length + separator + component.size() + 1 > sizeof path.text) return false;
  if (separator != 0) path.text[path.length++] = '/';
  std::memcpy(path.text + path.length, component.data(), component.size());
  path.length += component.size();
  path.text[path.length] = '\0';
  return true;
}

// Steps to the folder before the last component, textually, as DOS does: the
// root stays the root; above the working directory the path climbs with "..".
bool RemoveLast(HostPath& path) {
  std::string_view text(path.text, path.length);
  if (text == ".") {
    SetPath(path, "..");
    return true;
  }
  if (text == ".." || text.ends_with("/..")) return Append(path, "..");
  while (path.length > 0 && path.text[path.length - 1] != '/') --path.length;
  if (path.length > 1) --path.length;
  if (path.length == 0) {
    SetPath(path, ".");
    return true;
  }
  path.text[path.length] = '\0';
  return true;
}

// The host paths that spell a name's components as the host gave them
// (with the working directory's, platform/base/paths.h): a folder's on the way
// written absolute, and the program's own, read once.
struct NameState {
  char folder[kCurrentDirectoryCapacity + kHostPathCapacity];
  char program[kHostPathCapacity];
  std::size_t programLength;
  bool programRead;
};
constinit NameState names{};

// The running program's own host path, as the host spells it.
std::string_view ProgramHostPath() {
  if (!names.programRead) {
    ssize_t got = sys::ReadLink("/proc/self/exe", names.program, sizeof names.program);
    names.programLength =
        got > 0 && static_cast<std::size_t>(got) < sizeof names.program ? static_cast<std::size_t>(got) : 0;
    names.programRead = true;
  }
  return {names.program, names.programLength};
}

// A folder on the way as an absolute host path, textually: an absolute one
// as it is, a relative one behind the working directory's path, each ".."
// taking off a folder. Empty when the working directory has no path.
std::string_view AbsoluteFolder(const HostPath& folder, std::string_view currentDirectory) {
  std::string_view rest(folder.text, folder.length);
  if (rest.starts_with('/')) return rest;
  if (currentDirectory.empty() || currentDirectory.size() >= sizeof names.folder) return {};
  std::memcpy(names.folder, currentDirectory.data(), currentDirectory.size());
  std::size_t length = currentDirectory.size();
  while (!rest.empty()) {
    std::string_view component = NextHostComponent(rest);
    if (component == ".") continue;
    if (component == "..") {
      while (length > 1 && names.folder[length - 1] != '/') --length;
      if (length > 1) --length;
      continue;
    }
    std::size_t separator = length > 1 ? 1 : 0;
    if (length + separator + component.size() > sizeof names.folder) return {};
    if (separator != 0) names.folder[length++] = '/';
    std::memcpy(names.folder + length, component.data(), component.size());
    length += component.size();
  }
  return {names.folder, length};
}

// The entry that a reference path names right behind a folder that lies on
// it (/usr/local/bin behind /usr is "local"); empty for a folder off it.
std::string_view NextOnReference(std::string_view reference, std::string_view folder) {
  if (folder.empty() || !reference.starts_with(folder)) return {};
  std::size_t start = folder.size();
  if (folder != "/") {
    if (reference.size() <= start || reference[start] != '/') return {};
    ++start;
  }
  std::size_t end = reference.find('/', start);
  return reference.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// One host directory entry name, zero-terminated.
struct EntryName {
  char text[kHostNameLength + 1];
};
static_assert(sizeof(dirent::d_name) <= sizeof(EntryName::text),
              "an entry name holds any name readdir gives");

// Copies a component that no host name could be refused for: no zero byte
// (no host name holds one), and short enough for the entry buffer (no host
// name is longer than NAME_MAX).
bool CopyEntryName(std::string_view component, EntryName& name) {
  if (component.find('\0') != std::string_view::npos || component.size() >= sizeof name.text) return false;
  std::memcpy(name.text, component.data(), component.size());
  name.text[component.size()] = '\0';
  return true;
}

enum class Lookup { Found, Missing, Failed };

// A folder that others may write and whose sticky bit keeps their entries
// theirs, like /tmp: any name in it may be another user's.
bool IsSharedFolder(const HostPath& directory) {
  struct stat status;
  if (sys::FileStatusAt(AT_FDCWD, directory.text, &status, 0) != 0) return false;
  return IsSharedFolderMode(status.st_mode);
}

// Whether an entry of exactly this name is in the directory.
Lookup FindExactly(const HostPath& directory, std::string_view spelling, EntryName& found, int& hostError) {
  EntryName candidate;
  HostPath exact = directory;
  if (!CopyEntryName(spelling, candidate) || !Append(exact, candidate.text)) return Lookup::Missing;
  struct stat status;
  if (sys::FileStatusAt(AT_FDCWD, exact.text, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    found = candidate;
    return Lookup::Found;
  }
  if (errno == ENOENT) return Lookup::Missing;
  hostError = errno;
  return Lookup::Failed;
}

// Finds a component in a host directory, among the entries of the same
// upper-case form: the one spelled as the host gave the component wins (as
// typed, then as the program's own path spells it, then as the working
// directory's does), then the one spelled exactly like the component, then
// the first in byte order. In a shared folder (shared tells whether the
// directory is one, when the typed spelling names no entry) only the typed
// spelling is asked, or when no one typed the name, the spellings of the
// program's path, the working directory's and the component's own; where
// the host refuses the listing, only the spellings are.
Lookup FindEntry(const HostPath& directory, std::string_view component, std::string_view typed, bool& shared,
                 EntryName& found, int& hostError) {
  if (!CopyEntryName(component, found)) return Lookup::Missing;
  // A spelling needs only search permission on the directory. The one as
  // typed wins in any folder, so a name found as typed costs one query of
  // the host; the others are asked only when it names no entry.
  if (!SameUpperForm(component, typed)) typed = {};
  if (!typed.empty()) {
    Lookup exact = FindExactly(directory, typed, found, hostError);
    if (exact != Lookup::Missing) return exact;
  }
  shared = IsSharedFolder(directory);
  if (shared && !typed.empty()) return Lookup::Missing;
  std::string_view currentDirectory = CurrentDirectory();
  std::string_view absolute = AbsoluteFolder(directory, currentDirectory);
  constexpr int kSpellings = 3;
  for (int choice = 0; choice < kSpellings; ++choice) {
    std::string_view spelling = choice == 0   ? NextOnReference(ProgramHostPath(), absolute)
                                : choice == 1 ? NextOnReference(currentDirectory, absolute)
                                              : component;
    if (!SameUpperForm(component, spelling)) continue;
    Lookup exact = FindExactly(directory, spelling, found, hostError);
    if (exact != Lookup::Missing) return exact;
  }
  // The host's own spellings name the real folders on the way to the
  // program and the working directory; any other entry of a shared folder
  // may be another user's twin.
  if (shared) return Lookup::Missing;
  int listing = sys::OpenAt(AT_FDCWD, directory.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing < 0 ? nullptr : sys::OpenListing(listing);
  if (entries == nullptr) {
    hostError = errno;
    if (listing >= 0) sys::Close(listing);
    // A folder that may be searched but not listed (a drop folder) has
    // only the entries its spellings name.
    return hostError == EACCES ? Lookup::Missing : Lookup::Failed;
  }
  bool matched = false;
  while (dirent* entry = sys::NextEntry(entries)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!SameUpperForm(component, entry->d_name)) continue;
    // strcmp compares as unsigned bytes: byte order of the names.
    if (matched && std::strcmp(entry->d_name, found.text) >= 0) continue;
    // Fits: d_name is no larger than the entry buffer (asserted above).
    std::strcpy(found.text, entry->d_name);
    matched = true;
  }
  sys::CloseListing(entries);
  return matched ? Lookup::Found : Lookup::Missing;
}

// A failure and the host's reason for it.
bool Fail(ResolvedName& resolved, DosError error, int hostError) {
  resolved.error = error;
  resolved.hostError = hostError;
  return false;
}

bool StartPath(std::string_view& rest, ResolvedName& resolved) {
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return Fail(resolved, kPathNotFound, ENOENT);
    rest.remove_prefix(2);
  }
  SetPath(resolved.path, !rest.empty() && IsPathSeparator(rest[0]) ? "/" : ".");
  return true;
}

bool EnterDirectory(ResolvedName& resolved, std::string_view component, std::string_view typed) {
  EntryName entry;
  int hostError = 0;
  bool shared = false;
  switch (FindEntry(resolved.path, component, typed, shared, entry, hostError)) {
    case Lookup::Found: break;
    case Lookup::Missing: return Fail(resolved, kPathNotFound, ENOENT);
    case Lookup::Failed: return Fail(resolved, DosErrorOf(hostError, HostCall::PathPart), hostError);
  }
  if (!Append(resolved.path, entry.text)) return Fail(resolved, kPathNotFound, ENAMETOOLONG);
  struct stat status;
  if (sys::FileStatusAt(AT_FDCWD, resolved.path.text, &status, 0) != 0)
    return Fail(resolved, DosErrorOf(errno, HostCall::PathPart), errno);
  if (!S_ISDIR(status.st_mode)) return Fail(resolved, kPathNotFound, ENOTDIR);
  return true;
}

// The spelling an install gives a file of the program's own: the program's
// file name as the host spells it, its extension (if any) replaced by the
// component's, written in lower case, or in upper case when the program's
// file name is all upper case. Empty when the program's path is unknown.
bool InstallSpelling(std::string_view component, EntryName& spelling) {
  std::string_view program = ProgramHostPath();
  if (program.empty()) return false;
  program.remove_prefix(program.rfind('/') + 1);
  bool lower = false;
  bool upper = false;
  for (char character : program) {
    lower = lower || (character >= 'a' && character <= 'z');
    upper = upper || (character >= 'A' && character <= 'Z');
  }
  std::string_view stem = program.substr(0, program.rfind('.'));
  std::size_t dot = component.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : component.substr(dot);
  if (stem.size() + extension.size() >= sizeof spelling.text) return false;
  std::memcpy(spelling.text, stem.data(), stem.size());
  std::size_t length = stem.size();
  for (char character : extension) {
    if (upper && !lower) {
      if (character >= 'a' && character <= 'z') character = static_cast<char>(character - ('a' - 'A'));
    } else if (character >= 'A' && character <= 'Z') {
      character = static_cast<char>(character + ('a' - 'A'));
    }
    spelling.text[length++] = character;
  }
  spelling.text[length] = '\0';
  return true;
}

bool ResolveLast(ResolvedName& resolved, std::string_view component, std::string_view typed,
                 bool programFile) {
  if (component.empty() || component == "." || component == "..") {
    if (component == ".." && !RemoveLast(resolved.path)) return Fail(resolved, kPathNotFound, ENOENT);
    resolved.exists = true;
    resolved.directory = true;
    return true;
  }
  EntryName entry;
  int hostError = 0;
  // A file of the program's own in a shared folder is the one the install
  // made: another user's case twin is never taken for it.
  if (programFile && IsSharedFolder(resolved.path)) {
    resolved.sharedFolder = true;
    EntryName spelling;
    Lookup found = InstallSpelling(component, spelling)
                       ? FindExactly(resolved.path, spelling.text, entry, hostError)
                       : Lookup::Missing;
    if (found == Lookup::Failed) return Fail(resolved, DosErrorOf(hostError, HostCall::LastPart), hostError);
    if (found == Lookup::Missing) return true;
    resolved.exists = true;
    if (!Append(resolved.path, entry.text)) return Fail(resolved, kFileNotFound, ENAMETOOLONG);
    return true;
  }
  switch (FindEntry(resolved.path, component, typed, resolved.sharedFolder, entry, hostError)) {
    case Lookup::Found:
      resolved.exists = true;
      if (!Append(resolved.path, entry.text)) return Fail(resolved, kFileNotFound, ENAMETOOLONG);
      return true;
    case Lookup::Missing: break;
    case Lookup::Failed: return Fail(resolved, DosErrorOf(hostError, HostCall::LastPart), hostError);
  }
  // The host name of a new file: the component as typed (as it stands when
  // no one typed it) with only A..Z written as a..z, every other byte as it
  // is; in a shared folder exactly as typed.
  std::string_view spelling = typed.empty() ? component : typed;
  EntryName created;
  if (!CopyEntryName(spelling, created)) return Fail(resolved, kFileNotFound, ENAMETOOLONG);
  for (std::size_t i = 0; i < spelling.size() && !resolved.sharedFolder; ++i) {
    char character = created.text[i];
    if (character >= 'A' && character <= 'Z') created.text[i] = static_cast<char>(character + ('a' - 'A'));
  }
  if (!Append(resolved.path, created.text)) return Fail(resolved, kFileNotFound, ENAMETOOLONG);
  return true;
}

// A converted host path, as the host resolves it: nothing is looked up
// case-blind, nothing rebuilt. Missing is 2 when its folder is there, else 3.
bool ResolveHostPath(std::string_view hostPath, ResolvedName& resolved) {
  resolved.hostPath = true;
  if (hostPath.empty() || hostPath.size() >= sizeof resolved.path.text ||
      hostPath.find('\0') != std::string_view::npos)
    return Fail(resolved, kPathNotFound, ENAMETOOLONG);
  SetPath(resolved.path, hostPath);
  struct stat status;
  if (sys::PathStatus(resolved.path.text, &status) == 0) {
    resolved.exists = true;
    resolved.directory = S_ISDIR(status.st_mode);
    return true;
  }
  if (errno != ENOENT) return Fail(resolved, DosErrorOf(errno, HostCall::PathPart), errno);
  std::string_view last;
  HostPath folder;
  SetPath(folder, HostFolderOf(hostPath, last));
  if (sys::PathStatus(folder.text, &status) != 0) return Fail(resolved, kPathNotFound, errno);
  if (!S_ISDIR(status.st_mode)) return Fail(resolved, kPathNotFound, ENOTDIR);
  // A link to nothing is an entry all the same, as a DOS name's lookup
  // finds it: a create goes through it, never past it as a new file.
  resolved.exists = sys::FileStatusAt(AT_FDCWD, resolved.path.text, &status, AT_SYMLINK_NOFOLLOW) == 0;
  return true;
}

bool ResolveDosName(std::string_view name, std::string_view typed, ResolvedName& resolved,
                    bool programFile = false) {
  std::string_view rest = name;
  if (!StartPath(rest, resolved)) return false;
  for (;;) {
    std::string_view component = NextComponent(rest);
    std::string_view typedComponent =
        typed.empty()
            ? std::string_view()
            : typed.substr(static_cast<std::size_t>(component.data() - name.data()), component.size());
    if (rest.empty() && (component.size() == 0 || !IsPathSeparator(name.back())))
      return ResolveLast(resolved, component, typedComponent, programFile);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!RemoveLast(resolved.path)) return Fail(resolved, kPathNotFound, ENOENT);
      continue;
    }
    if (!EnterDirectory(resolved, component, typedComponent)) return false;
  }
}

// A name found is no stand-in: one whose links pass through a standard
// descriptor closed at start is that closed descriptor (6).
bool NoClosedStandardDescriptor(ResolvedName& resolved) {
  if (!resolved.exists) return true;
  constexpr DosRule kClosedRule[] = {DosRule::StandardInputClosed, DosRule::StandardOutputClosed,
                                     DosRule::StandardErrorClosed};
  int closed = ClosedStandardDescriptorOnPath(resolved.path.text);
  if (closed < 0) return true;
  resolved.rule = kClosedRule[closed];
  return Fail(resolved, kInvalidHandle, 0);
}

}  // namespace

ResolvedName ResolveName(const DosName& name) {
  assert(!name.text.Empty() && "the empty name is a standard stream, never resolved");
  ResolvedName resolved;
  bool found = false;
  if (!name.hostPath.Empty()) {
    found = ResolveHostPath(name.hostPath.View(), resolved);
  } else {
    // The typed spelling has the name's length and layout: each component's
    // typed spelling stands at the component's place. One of another
    // length is no spelling of this name.
    std::string_view typed =
        name.typed.Length() == name.text.Length() ? name.typed.View() : std::string_view();
    found = ResolveDosName(name.text.View(), typed, resolved);
  }
  if (found) NoClosedStandardDescriptor(resolved);
  return resolved;
}

namespace {

// A name no one typed, resolved whole, as long as the host takes paths; never
// shortened: a shortened name could be another file's.
ResolvedName ResolveUntypedName(std::string_view dosName, bool programFile) {
  assert(!dosName.empty() && "the empty name is a standard stream, never resolved");
  ResolvedName resolved;
  if (dosName.size() >= kHostPathCapacity) {
    Fail(resolved, kPathNotFound, ENAMETOOLONG);
  } else if (ResolveDosName(dosName, {}, resolved, programFile)) {
    NoClosedStandardDescriptor(resolved);
  }
  return resolved;
}

}  // namespace

ResolvedName ResolveName(std::string_view dosName) { return ResolveUntypedName(dosName, false); }

ResolvedName ResolveProgramFileName(std::string_view dosName) { return ResolveUntypedName(dosName, true); }

bool SameHostFile(const DosName& first, const DosName& second) {
  if (first.text.Empty() || second.text.Empty()) return false;
  ResolvedName firstResolved = ResolveName(first);
  if (firstResolved.error != kNoError) return false;
  ResolvedName secondResolved = ResolveName(second);
  if (secondResolved.error != kNoError) return false;
  if (!firstResolved.exists || !secondResolved.exists) return false;
  struct stat firstStatus;
  struct stat secondStatus;
  if (sys::FileStatusAt(AT_FDCWD, firstResolved.path.text, &firstStatus, 0) != 0 ||
      sys::FileStatusAt(AT_FDCWD, secondResolved.path.text, &secondStatus, 0) != 0)
    return false;
  return SameDumpedFile(firstStatus, secondStatus);
}

bool SameDumpedFile(const struct stat& first, const struct stat& second) {
  // Only a file the dump reads by its bytes would be overwritten as it is
  // read: a terminal or /dev/null may be named twice.
  if (!S_ISREG(first.st_mode) && !S_ISBLK(first.st_mode)) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool SameHostFile(std::string_view firstDosName, std::string_view secondDosName) {
  return WithNameNoOneTyped(firstDosName, false, [&](const DosName& first) {
    return WithNameNoOneTyped(secondDosName, false,
                              [&](const DosName& second) { return SameHostFile(first, second); });
  });
}

}  // namespace platform
