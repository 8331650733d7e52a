// SPDX-License-Identifier: MIT
// A second reading of the host's DOS name rules, for the fuzz targets that
// check which file a name opens, creates or tests, and the full path it
// shows. It is written from the rules alone and asks the host directly
// (stat, readdir, access); it never calls the program's own resolution.
//
// A name: at most 255 characters (a longer one is error 3); an optional
// drive (C: the host root, any other error 3); components split at '\' and
// '/'; a leading separator starts at the root, else at the working
// directory; '.' and '..' textual, '..' at the root stays there. Each
// component is looked up among the entries of its upper-case form (a..z,
// and 128..255 through the country's case map); of these wins: the one
// spelled as typed (the name carries its typed spelling, of the same
// length), then as the program's own host path spells it, then the working
// directory's, then the one spelled exactly like the component, then the
// first in byte order. In a shared folder (sticky and writable by others)
// only the entry spelled as typed matches (when no one typed the name, the
// spellings of the program's path, the working directory's and the name's
// own); a folder that cannot be listed has only its spellings.
// A converted host path is the host's own file (HostResolution). Writing
// in a shared folder follows a link, and writes a file, only of the
// effective user or the folder's owner (SharedFolderRefuses).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace model {

// What the rules are read against: the country's case map of the codes
// 128..255, and the host paths of the program and the working directory.
struct Host {
  std::uint8_t caseMap[128];
  std::string program;
  std::string currentDirectory;
};

inline std::string HostProgramPath() {
  char path[4096];
  ssize_t got = readlink("/proc/self/exe", path, sizeof path);
  return got > 0 ? std::string(path, static_cast<std::size_t>(got)) : std::string();
}

inline std::string HostCurrentDirectory() {
  char path[4096];
  return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

inline unsigned char UpperOf(const Host& host, unsigned char code) {
  if (code >= 'a' && code <= 'z') return static_cast<unsigned char>(code - 32);
  if (code >= 128) return host.caseMap[code - 128];
  return code;
}

inline std::string Upper(const Host& host, std::string_view text) {
  std::string upper(text);
  for (char& character : upper)
    character = static_cast<char>(UpperOf(host, static_cast<unsigned char>(character)));
  return upper;
}

inline bool SameUpper(const Host& host, std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i)
    if (UpperOf(host, static_cast<unsigned char>(first[i])) !=
        UpperOf(host, static_cast<unsigned char>(second[i])))
      return false;
  return true;
}

inline bool IsPathSeparator(char character) { return character == '\\' || character == '/'; }

// The words of a command tail: runs of codes 33..255.
inline std::vector<std::string_view> Words(std::string_view tail) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < tail.size()) {
    if (static_cast<unsigned char>(tail[at]) <= 32) {
      ++at;
      continue;
    }
    std::size_t start = at;
    while (at < tail.size() && static_cast<unsigned char>(tail[at]) > 32) ++at;
    words.push_back(tail.substr(start, at - start));
  }
  return words;
}

inline std::string Join(const std::string& folder, std::string_view entry) {
  return folder == "/" ? "/" + std::string(entry) : folder + "/" + std::string(entry);
}

inline std::string Parent(const std::string& folder) {
  std::size_t slash = folder.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// The entry that a reference path names right behind folder, if it runs
// through folder.
inline std::string_view NextOn(std::string_view reference, const std::string& folder) {
  std::string prefix = folder == "/" ? folder : folder + "/";
  if (!reference.starts_with(prefix)) return {};
  reference.remove_prefix(prefix.size());
  return reference.substr(0, reference.find('/'));
}

inline bool Lexists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Sticky and writable by others, like /tmp.
inline bool IsShared(const std::string& folder) {
  struct stat status;
  return stat(folder.c_str(), &status) == 0 && (status.st_mode & S_ISVTX) != 0 &&
         (status.st_mode & S_IWOTH) != 0;
}

// The entry of folder that the component names, or nothing.
inline std::optional<std::string> EntryFor(const Host& host, const std::string& folder,
                                           std::string_view component, std::string_view typed) {
  if (component.find('\0') != std::string_view::npos) return std::nullopt;
  if (IsShared(folder) && !typed.empty()) {
    if (typed.find('\0') == std::string_view::npos && typed.size() <= 255 && Lexists(Join(folder, typed)))
      return std::string(typed);
    return std::nullopt;
  }
  // In a shared folder a name no one typed takes only the host's own
  // spellings (the program's path, the working directory) or its own.
  if (IsShared(folder)) {
    for (std::string_view spelling :
         {NextOn(host.program, folder), NextOn(host.currentDirectory, folder), component}) {
      if (spelling.find('\0') != std::string_view::npos || !SameUpper(host, component, spelling)) continue;
      if (spelling.size() <= 255 && Lexists(Join(folder, spelling))) return std::string(spelling);
    }
    return std::nullopt;
  }
  for (std::string_view spelling :
       {typed, NextOn(host.program, folder), NextOn(host.currentDirectory, folder), component}) {
    if (spelling.find('\0') != std::string_view::npos || !SameUpper(host, component, spelling)) continue;
    if (Lexists(Join(folder, spelling))) return std::string(spelling);
  }
  std::optional<std::string> first;
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr && errno == EACCES) return std::nullopt;
  if (entries == nullptr) fuzz::Fail("the model cannot read a folder");
  while (dirent* entry = readdir(entries)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // std::string compares as unsigned bytes.
    if (SameUpper(host, component, name) && (!first || name < *first)) first = std::string(name);
  }
  closedir(entries);
  return first;
}

// Where a name leads: an error, or the folder of its last component with
// that component's entry (none when it is missing), or the folder itself
// when the name ends at a folder ("", ".", "..").
struct Resolution {
  int error = 0;
  std::string folder;
  std::string last;
  std::string lastTyped;  // the last component as typed (empty: as it stands)
  bool shared = false;    // the last component's folder is shared
  bool hostPath = false;  // folder/last is a host path, as typed
  std::optional<std::string> entry;
  bool folderItself = false;
  std::string Path() const { return folderItself ? folder : Join(folder, *entry); }
};

// Resolves a non-empty name. Nothing when a folder on the way lies outside
// area (a path prefix; empty: anywhere), so that a caller passes it over.
inline std::optional<Resolution> Resolve(const Host& host, std::string_view name, std::string_view typed,
                                         std::string_view area) {
  auto inside = [&](const std::string& folder) {
    return area.empty() || folder == area || std::string_view(folder).starts_with(std::string(area) + "/");
  };
  Resolution result;
  if (name.size() > 255) {
    result.error = 3;
    return result;
  }
  std::size_t start = 0;
  if (name.size() >= 2 && name[1] == ':') {
    if (name[0] != 'C' && name[0] != 'c') {
      result.error = 3;
      return result;
    }
    start = 2;
  }
  bool rooted = start < name.size() && IsPathSeparator(name[start]);
  std::string folder = rooted ? "/" : host.currentDirectory;
  if (!inside(folder)) return std::nullopt;
  // The components with their places in the name, where the typed word
  // spells them too.
  std::vector<std::pair<std::size_t, std::size_t>> parts;
  std::size_t from = start;
  for (std::size_t at = start; at <= name.size(); ++at) {
    if (at == name.size() || IsPathSeparator(name[at])) {
      parts.emplace_back(from, at - from);
      from = at + 1;
    }
  }
  if (typed.size() != name.size()) typed = {};
  auto typedPart = [&](std::size_t i) {
    return typed.empty() ? std::string_view() : typed.substr(parts[i].first, parts[i].second);
  };
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = name.substr(parts[i].first, parts[i].second);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      folder = Parent(folder);
      if (!inside(folder)) return std::nullopt;
      continue;
    }
    std::optional<std::string> entry = EntryFor(host, folder, part, typedPart(i));
    if (!entry) {
      result.error = 3;
      return result;
    }
    folder = Join(folder, *entry);
    if (!inside(folder)) return std::nullopt;
    struct stat status;
    if (stat(folder.c_str(), &status) != 0) {
      result.error = errno == ENOENT || errno == ENOTDIR ? 3 : 5;
      return result;
    }
    if (!S_ISDIR(status.st_mode)) {
      result.error = 3;
      return result;
    }
  }
  result.last = name.substr(parts.back().first, parts.back().second);
  if (result.last.empty() || result.last == "." || result.last == "..") {
    if (result.last == "..") folder = Parent(folder);
    if (!inside(folder)) return std::nullopt;
    result.folder = folder;
    result.folderItself = true;
    return result;
  }
  result.folder = folder;
  result.lastTyped = typedPart(parts.size() - 1);
  result.shared = IsShared(folder);
  result.entry = EntryFor(host, folder, result.last, result.lastTyped);
  return result;
}

// A converted host path: the file the host reaches by it, nothing looked up.
// Missing is 2 when its folder is there, 3 otherwise; nothing when it leads
// outside area (the real path of what it names, or of its folder). A path
// holding a NUL (a default extension appended to it may bring one) names
// no host file at all, 3: asking the host would test the path cut there.
inline std::optional<Resolution> HostResolution(std::string_view hostPath, std::string_view area) {
  Resolution result;
  result.hostPath = true;
  if (hostPath.find('\0') != std::string_view::npos) {
    result.error = 3;
    return result;
  }
  std::string path(hostPath);
  std::size_t slash = path.rfind('/');
  result.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  result.last = slash == std::string::npos ? path : path.substr(slash + 1);
  auto inside = [&](const std::string& real) {
    return area.empty() || real == area || real.starts_with(std::string(area) + "/");
  };
  char real[PATH_MAX];
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    if (realpath(path.c_str(), real) == nullptr || !inside(real)) return std::nullopt;
    if (S_ISDIR(status.st_mode)) {
      result.folder = path;
      result.folderItself = true;
    } else {
      result.entry = result.last;
    }
    return result;
  }
  if (errno != ENOENT) {
    if (realpath(result.folder.c_str(), real) == nullptr || !inside(real)) return std::nullopt;
    result.error = errno == ENOTDIR ? 3 : 5;
    return result;
  }
  if (stat(result.folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    result.error = 3;
    return result;
  }
  if (realpath(result.folder.c_str(), real) == nullptr || !inside(real)) return std::nullopt;
  // A link to nothing is an entry all the same: a create makes its target.
  if (Lexists(path)) result.entry = result.last;
  result.lastTyped = result.last;
  return result;
}

// Who owns an entry as the program is shown it (a target may fake owners).
using OwnerOf = uid_t (*)(const struct stat& status);

// Whether the rules of shared folders refuse writing the host path (absolute,
// or relative to currentDirectory), walked one link at a time as the host
// walks it: in a shared folder a link is followed, and an existing regular
// file or FIFO written, only when it belongs to the effective user or to the
// folder's owner. A path that fails otherwise is not refused here.
inline bool SharedFolderRefuses(const std::string& path, const std::string& currentDirectory, OwnerOf owner) {
  std::string folder = path.starts_with('/') ? "/" : currentDirectory;
  std::string rest = path;
  int links = 0;
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    std::string component = rest.substr(0, end);
    rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      folder = Parent(folder);
      continue;
    }
    bool last = rest.find_first_not_of('/') == std::string::npos;
    std::string entry = Join(folder, component);
    struct stat status;
    struct stat folderStatus;
    if (lstat(entry.c_str(), &status) != 0 || stat(folder.c_str(), &folderStatus) != 0) return false;
    uid_t entryOwner = owner(status);
    bool trusted = entryOwner == geteuid() || entryOwner == owner(folderStatus);
    bool shared = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    if (S_ISLNK(status.st_mode)) {
      if (shared && !trusted) return true;
      char target[4096];
      ssize_t got = readlink(entry.c_str(), target, sizeof target);
      if (got <= 0 || ++links > 40) return false;
      std::string text(target, static_cast<std::size_t>(got));
      rest = last ? text : text + "/" + rest;
      if (text.starts_with('/')) folder = "/";
      continue;
    }
    if (last) return shared && (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)) && !trusted;
    if (!S_ISDIR(status.st_mode)) return false;
    folder = entry;
  }
  return false;
}

// The running program's own file, which the host never lets anyone write.
inline bool IsRunningProgram(const struct stat& status) {
  struct stat program;
  return stat("/proc/self/exe", &program) == 0 && program.st_dev == status.st_dev &&
         program.st_ino == status.st_ino;
}

// What opening an existing file gives: the error, or the file's identity.
struct Opened {
  int error = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// Opening the resolved name as an existing file, for reading or for reading
// and writing: a folder is 5, a file without any write bit 5 for writing
// (the read-only attribute, also for the superuser), a file the host will
// not let this process read or write 5.
inline Opened OpenOutcome(const Resolution& resolution, bool writing) {
  if (resolution.error != 0) return {resolution.error};
  if (resolution.folderItself) return {5};
  if (!resolution.entry) return {2};
  std::string path = resolution.Path();
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return {errno == ENOENT ? 2 : errno == ENOTDIR ? 3 : 5};
  if (S_ISDIR(status.st_mode)) return {5};
  if (writing && (status.st_mode & 0222) == 0) return {5};
  if (faccessat(AT_FDCWD, path.c_str(), writing ? R_OK | W_OK : R_OK, AT_EACCESS) != 0) return {5};
  if (writing && IsRunningProgram(status)) return {5};
  return {0, status.st_dev, status.st_ino};
}

// The existence test of a file name in read-only mode: the empty name (the
// standard input) exists; a folder or a socket never does; any other file
// does when it can be read.
inline bool Exists(const Resolution& resolution) {
  if (resolution.error != 0 || resolution.folderItself || !resolution.entry) return false;
  std::string path = resolution.Path();
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode) || S_ISSOCK(status.st_mode)) return false;
  return faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

// A character of a full DOS path: a..z upper-cased, a control code '?'.
inline char DosPathCharacter(char character) {
  unsigned char code = static_cast<unsigned char>(character);
  if (code < 32 || code == 127) return '?';
  return code >= 'a' && code <= 'z' ? static_cast<char>(code - 32) : character;
}

inline void AddDosComponent(std::string& path, std::string_view component) {
  if (component.empty() || component == ".") return;
  if (component == "..") {
    // The folder before it goes, never the drive.
    std::size_t slash = path.rfind('\\');
    path.resize(slash != std::string::npos && slash >= 2 ? slash : 2);
    return;
  }
  path += '\\';
  for (char character : component) path += DosPathCharacter(character);
}

// The full DOS path of a name, as the host notes give it, with currentDirectory
// as the working directory's host path.
inline std::string Expansion(std::string_view name, std::string_view currentDirectory) {
  name = name.substr(0, 255);
  char drive = 'C';
  if (name.size() >= 2 && name[1] == ':') {
    drive = name[0];
    name.remove_prefix(2);
  }
  std::string path;
  path += DosPathCharacter(drive);
  path += ':';
  bool rooted = !name.empty() && IsPathSeparator(name.front());
  if (!rooted && (drive == 'C' || drive == 'c')) {
    std::size_t from = 0;
    for (std::size_t at = 0; at <= currentDirectory.size(); ++at) {
      if (at == currentDirectory.size() || currentDirectory[at] == '/') {
        AddDosComponent(path, currentDirectory.substr(from, at - from));
        from = at + 1;
      }
    }
  }
  std::size_t from = 0;
  for (std::size_t at = 0; at <= name.size(); ++at) {
    if (at == name.size() || IsPathSeparator(name[at])) {
      AddDosComponent(path, name.substr(from, at - from));
      from = at + 1;
    }
  }
  if (path.size() == 2 || name.empty() || IsPathSeparator(name.back())) path += '\\';
  return path;
}

}  // namespace model
