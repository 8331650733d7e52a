// DOS names resolved case-blind to host paths, the textual full path
// expansion, and same-file identity by device and inode.
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/command_line.h"
#include "platform/country.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

bool IsSeparator(char character) { return character == '\\' || character == '/'; }

// The upper-case form used to compare names: a..z, and 128..255 through the
// country's case map; nothing else changes.
unsigned char UpperCode(unsigned char code) {
  if (code >= 'a' && code <= 'z') return static_cast<unsigned char>(code - ('a' - 'A'));
  if (code >= 128) return CountryCaseMap(code);
  return code;
}

bool SameUpperForm(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i)
    if (UpperCode(static_cast<unsigned char>(first[i])) != UpperCode(static_cast<unsigned char>(second[i])))
      return false;
  return true;
}

// A host path is either absolute ("/", "/a/b") or relative to the working
// directory (".", "a/b", "../a"), and then handed to the host relative to
// the working directory itself (AT_FDCWD), never rebuilt from its absolute
// path: that one can be longer than any path a host call takes. Relative
// paths stay short, since a name is at most kNameLength characters: each
// component is an entry of at most the component's length, or "..".
void SetPath(HostPath& path, std::string_view text) {
  static_assert(sizeof path.text >= 3, "a host path holds \"/\", \".\" and \"..\"");
  std::memcpy(path.text, text.data(), text.size());
  path.length = text.size();
  path.text[path.length] = '\0';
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

// The host paths that spell a name's components as the host gave them: the
// working directory's (also for the full path expansion), a folder's on the
// way written absolute, and the program's own, read once.
struct NameState {
  char currentDirectory[kCurrentDirectoryCapacity];
  char folder[kCurrentDirectoryCapacity + kHostPathCapacity];
  char program[kHostPathCapacity];
  std::size_t programLength;
  bool programRead;
};
constinit NameState names{};

// The working directory's host path. A deleted one has none; the host still
// knows the path it had (with " (deleted)" behind), and that is what the
// user recognises: the folder they are in, as their shell shows it.
std::string_view CurrentDirectory() {
  char* directory = names.currentDirectory;
  if (sys::WorkingDirectory(directory, sizeof names.currentDirectory) != nullptr && directory[0] == '/')
    return directory;
  if (errno != ENOENT) return {};
  ssize_t got = sys::ReadLink("/proc/self/cwd", directory, sizeof names.currentDirectory);
  if (got <= 0 || directory[0] != '/') return {};
  std::string_view known(directory, static_cast<std::size_t>(got));
  constexpr std::string_view kDeleted = " (deleted)";
  if (known.ends_with(kDeleted)) known.remove_suffix(kDeleted.size());
  return known;
}

// The running program's own host path, as the host spells it.
std::string_view ProgramHostPath() {
  if (!names.programRead) {
    ssize_t got = sys::ReadLink("/proc/self/exe", names.program, sizeof names.program);
    names.programLength = got > 0 && static_cast<std::size_t>(got) < sizeof names.program ? static_cast<std::size_t>(got) : 0;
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
    std::size_t end = rest.find('/');
    std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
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

// The command-line word that a name came from, as typed: a word, or its part
// before a '/' where glued options begin, whose upper-case form is the name.
// When two words spell the name in different cases, an open takes the first
// and a create the last: the input is the first positional word and the
// output the one behind it.
std::string_view TypedWordFor(std::string_view dosName, WordOrder order) {
  std::string_view found;
  int count = CommandWordCount();
  for (int n = 1; n <= count; ++n) {
    std::string_view word = CommandWord(n);
    std::size_t slash = word.find('/');
    if (slash == 0) continue;
    if (slash != std::string_view::npos) word = word.substr(0, slash);
    if (!SameUpperForm(dosName, word)) continue;
    found = word;
    if (order == WordOrder::First) break;
  }
  return found;
}

// One host directory entry name, zero-terminated.
struct EntryName {
  char text[kHostNameLength + 1];
};
static_assert(sizeof(dirent::d_name) <= sizeof(EntryName::text), "an entry name holds any name readdir gives");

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

// Finds a component in a host directory, among the entries of the same
// upper-case form: the one spelled as the host gave the component wins (as
// typed, then as the program's own path spells it, then as the working
// directory's does), then the one spelled exactly like the component, then
// the first in byte order.
Lookup FindEntry(const HostPath& directory, std::string_view component, std::string_view typed,
                 EntryName& found, int& hostError) {
  if (!CopyEntryName(component, found)) return Lookup::Missing;
  // The spellings in their order. The program's and the working directory's
  // paths are asked for only when the typed spelling names no entry, so a
  // name found as typed costs one query of the host.
  std::string_view currentDirectory;
  std::string_view absolute;
  constexpr int kSpellings = 4;
  for (int choice = 0; choice < kSpellings; ++choice) {
    if (choice == 1) {
      currentDirectory = CurrentDirectory();
      absolute = AbsoluteFolder(directory, currentDirectory);
    }
    std::string_view spelling = choice == 0   ? typed
                                : choice == 1 ? NextOnReference(ProgramHostPath(), absolute)
                                : choice == 2 ? NextOnReference(currentDirectory, absolute)
                                              : component;
    // A spelling needs only search permission on the directory.
    if (!SameUpperForm(component, spelling)) continue;
    EntryName candidate;
    HostPath exact = directory;
    if (!CopyEntryName(spelling, candidate) || !Append(exact, candidate.text)) continue;
    struct stat status;
    if (sys::FileStatusAt(AT_FDCWD, exact.text, &status, AT_SYMLINK_NOFOLLOW) == 0) {
      found = candidate;
      return Lookup::Found;
    }
    if (errno != ENOENT) {
      hostError = errno;
      return Lookup::Failed;
    }
  }
  int listing = sys::OpenAt(AT_FDCWD, directory.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing < 0 ? nullptr : sys::OpenListing(listing);
  if (entries == nullptr) {
    hostError = errno;
    if (listing >= 0) sys::Close(listing);
    return Lookup::Failed;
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

bool Fail(ResolvedName& resolved, DosError error) {
  resolved.error = error;
  return false;
}

bool StartPath(std::string_view& rest, ResolvedName& resolved) {
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return Fail(resolved, kPathNotFound);
    rest.remove_prefix(2);
  }
  SetPath(resolved.path, !rest.empty() && IsSeparator(rest[0]) ? "/" : ".");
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

bool EnterDirectory(ResolvedName& resolved, std::string_view component, std::string_view typed) {
  EntryName entry;
  int hostError = 0;
  switch (FindEntry(resolved.path, component, typed, entry, hostError)) {
    case Lookup::Found:
      break;
    case Lookup::Missing:
      return Fail(resolved, kPathNotFound);
    case Lookup::Failed:
      return Fail(resolved, DosErrorOf(hostError, HostCall::PathPart));
  }
  if (!Append(resolved.path, entry.text)) return Fail(resolved, kPathNotFound);
  struct stat status;
  if (sys::FileStatusAt(AT_FDCWD, resolved.path.text, &status, 0) != 0)
    return Fail(resolved, DosErrorOf(errno, HostCall::PathPart));
  if (!S_ISDIR(status.st_mode)) return Fail(resolved, kPathNotFound);
  return true;
}

bool ResolveLast(ResolvedName& resolved, std::string_view component, std::string_view typed) {
  if (component.empty() || component == "." || component == "..") {
    if (component == ".." && !RemoveLast(resolved.path)) return Fail(resolved, kPathNotFound);
    resolved.exists = true;
    resolved.directory = true;
    return true;
  }
  EntryName entry;
  int hostError = 0;
  switch (FindEntry(resolved.path, component, typed, entry, hostError)) {
    case Lookup::Found:
      resolved.exists = true;
      if (!Append(resolved.path, entry.text)) return Fail(resolved, kFileNotFound);
      return true;
    case Lookup::Missing:
      break;
    case Lookup::Failed:
      return Fail(resolved, DosErrorOf(hostError, HostCall::LastPart));
  }
  // The host name of a new file: the component with A..Z written as a..z.
  EntryName created;
  if (!CopyEntryName(component, created)) return Fail(resolved, kFileNotFound);
  for (std::size_t i = 0; i < component.size(); ++i) {
    char character = created.text[i];
    if (character >= 'A' && character <= 'Z') created.text[i] = static_cast<char>(character + ('a' - 'A'));
  }
  if (!Append(resolved.path, created.text)) return Fail(resolved, kFileNotFound);
  return true;
}

char UpperLetter(char character) {
  return (character >= 'a' && character <= 'z') ? static_cast<char>(character - ('a' - 'A')) : character;
}

// A full DOS path being built: the drive, then "\COMPONENT" per folder. The
// room holds the drive and colon, the working directory written the DOS way
// (a '\' for each '/'), the name's characters with a '\' before its first
// component, and a closing '\'; the guard is never reached.
void Put(FullDosPath& path, char character) {
  if (path.length < sizeof path.text) path.text[path.length++] = character;
}

// A character of a full DOS path: a..z upper-cased, and a control code
// (0..31, 127), which no DOS name holds but a host name can, written as '?'
// so that it can never act on a terminal the path is shown on.
char DosPathCharacter(char character) {
  unsigned char code = static_cast<unsigned char>(character);
  if (code < 32 || code == 127) return '?';
  return UpperLetter(character);
}

// Textual, as DOS expands: "." is dropped, ".." removes the folder before
// it (never the drive), a..z are upper-cased.
void AppendDosComponent(FullDosPath& path, std::string_view component) {
  if (component.empty() || component == ".") return;
  if (component == "..") {
    while (path.length > 2 && path.text[path.length - 1] != '\\') --path.length;
    if (path.length > 2) --path.length;
    return;
  }
  Put(path, '\\');
  for (char character : component) Put(path, DosPathCharacter(character));
}

// The host's working directory written the DOS way: /home/ann is \HOME\ANN.
void AppendCurrentDirectory(FullDosPath& path) {
  std::string_view rest = CurrentDirectory();
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    if (end == std::string_view::npos) end = rest.size();
    AppendDosComponent(path, rest.substr(0, end));
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
  }
}

}  // namespace

bool ResolveName(std::string_view dosName, ResolvedName& resolved, WordOrder order) {
  assert(!dosName.empty() && "the empty name is a standard stream, never resolved");
  // A shortened name could be another file's.
  if (dosName.size() > kNameLength) return Fail(resolved, kPathNotFound);
  std::string_view name = dosName;
  std::string_view rest = name;
  // The word as typed has the name's length and layout: each component's
  // typed spelling stands at the component's place.
  std::string_view typed = TypedWordFor(name, order);
  if (!StartPath(rest, resolved)) return false;
  for (;;) {
    std::string_view component = NextComponent(rest);
    std::string_view typedComponent =
        typed.empty() ? std::string_view() : typed.substr(static_cast<std::size_t>(component.data() - name.data()), component.size());
    if (rest.empty() && (component.size() == 0 || !IsSeparator(name.back())))
      return ResolveLast(resolved, component, typedComponent);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!RemoveLast(resolved.path)) return Fail(resolved, kPathNotFound);
      continue;
    }
    if (!EnterDirectory(resolved, component, typedComponent)) return false;
  }
}

bool SameHostFile(std::string_view firstDosName, std::string_view secondDosName) {
  if (firstDosName.empty() || secondDosName.empty()) return false;
  ResolvedName first;
  ResolvedName second;
  if (!ResolveName(firstDosName, first, WordOrder::First) || !ResolveName(secondDosName, second, WordOrder::Last))
    return false;
  if (!first.exists || !second.exists) return false;
  struct stat firstStatus;
  struct stat secondStatus;
  if (sys::FileStatusAt(AT_FDCWD, first.path.text, &firstStatus, 0) != 0 ||
      sys::FileStatusAt(AT_FDCWD, second.path.text, &secondStatus, 0) != 0)
    return false;
  return firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

FullDosPath ExpandPath(std::string_view dosName) {
  // No longer name is ever opened; the cut only bounds the room.
  std::string_view rest = dosName.substr(0, dosName.size() < kNameLength ? dosName.size() : kNameLength);
  FullDosPath path;
  char drive = 'C';
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = DosPathCharacter(rest[0]);
    rest.remove_prefix(2);
  }
  Put(path, drive);
  Put(path, ':');
  bool fromRoot = !rest.empty() && IsSeparator(rest[0]);
  // Any drive but C: stands at its root.
  if (!fromRoot && drive == 'C') AppendCurrentDirectory(path);
  bool closing = rest.empty() || IsSeparator(rest.back());
  while (!rest.empty()) AppendDosComponent(path, NextComponent(rest));
  if (path.length == 2 || closing) Put(path, '\\');
  return path;
}

}  // namespace platform
