// The DOS name resolution on any name, in a small folder tree with names
// that differ only in case, a file and a folder of one upper-case form,
// links (to a file, to a folder, dangling, a loop), a read-only file and
// high codes that the country's case map pairs.
//
// Opening an existing file (read-only and read-write) never fails with other
// errors than 2, 3 or 5, and what it opens is the file that the DOS rules
// name: each component looked up in its folder, the entry spelled exactly
// like it first, else the first entry in byte order of the same upper-case
// form; a missing last component 2, a missing or non-folder component before
// it 3, a folder or (read-write) a file without write permission 5. A second
// resolution written here, from those rules alone, says which file or error
// that is. The full path expansion keeps its shape for any name.
//
// The names stay inside the tree: a name from the root (after the drive) or
// one whose ".." climbs above the tree is passed over.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/country.h"
#include "platform/dos_names.h"
#include "platform/files.h"

namespace {

using platform::DosError;

struct Tree {
  std::string root;
  std::uint8_t caseMap[128];
} tree;

struct Outcome {
  DosError error;
  dev_t device;
  ino_t inode;
};

Outcome Error(DosError error) { return {error, 0, 0}; }

unsigned char UpperOf(unsigned char code) {
  if (code >= 'a' && code <= 'z') return static_cast<unsigned char>(code - 32);
  if (code >= 128) return tree.caseMap[code - 128];
  return code;
}

bool SameUpper(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return false;
  for (std::size_t i = 0; i < first.size(); ++i)
    if (UpperOf(static_cast<unsigned char>(first[i])) != UpperOf(static_cast<unsigned char>(second[i])))
      return false;
  return true;
}

// The entry a component names in a folder, if any.
std::optional<std::string> EntryFor(const std::string& folder, std::string_view component) {
  if (component.find('\0') != std::string_view::npos) return std::nullopt;
  struct stat status;
  std::string exact(component);
  if (lstat((folder + "/" + exact).c_str(), &status) == 0) return exact;
  std::optional<std::string> first;
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) fuzz::Fail("cannot read a folder of the tree");
  while (dirent* entry = readdir(entries)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (SameUpper(component, name) && (!first || name < *first)) first = std::string(name);
  }
  closedir(entries);
  return first;
}

std::vector<std::string_view> Components(std::string_view rest) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= rest.size(); ++at) {
    if (at == rest.size() || rest[at] == '\\' || rest[at] == '/') {
      parts.push_back(rest.substr(start, at - start));
      start = at + 1;
    }
  }
  return parts;
}

// What opening the name must give; nullopt for a name outside the tree.
std::optional<Outcome> Expected(std::string_view name, std::uint8_t mode) {
  // A name is resolved whole; a longer one is refused, never cut.
  if (name.size() > 255) return Error(platform::kPathNotFound);
  if (name.size() >= 2 && name[1] == ':') {
    if (name[0] != 'C' && name[0] != 'c') return Error(platform::kPathNotFound);
    name.remove_prefix(2);
  }
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return std::nullopt;
  std::vector<std::string_view> parts = Components(name);
  std::string folder = tree.root;
  std::vector<std::size_t> depth;  // where each folder entered begins in folder
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (depth.empty()) return std::nullopt;
      folder.resize(depth.back());
      depth.pop_back();
      continue;
    }
    std::optional<std::string> entry = EntryFor(folder, part);
    if (!entry) return Error(platform::kPathNotFound);
    depth.push_back(folder.size());
    folder += "/" + *entry;
    struct stat status;
    if (stat(folder.c_str(), &status) != 0)
      return Error(errno == ENOENT || errno == ENOTDIR ? platform::kPathNotFound : platform::kAccessDenied);
    if (!S_ISDIR(status.st_mode)) return Error(platform::kPathNotFound);
  }
  std::string_view last = parts.back();
  if (last.empty() || last == "." || last == "..") return Error(platform::kAccessDenied);
  std::optional<std::string> entry = EntryFor(folder, last);
  if (!entry) return Error(platform::kFileNotFound);
  struct stat status;
  if (stat((folder + "/" + *entry).c_str(), &status) != 0)
    return Error(errno == ENOENT ? platform::kFileNotFound : platform::kAccessDenied);
  if (S_ISDIR(status.st_mode)) return Error(platform::kAccessDenied);
  if (mode != platform::kOpenReadOnly && (status.st_mode & 0222) == 0) return Error(platform::kAccessDenied);
  return Outcome{platform::kNoError, status.st_dev, status.st_ino};
}

void CheckOpen(std::string_view name, std::uint8_t mode) {
  // Worked out first: a name outside the tree is never opened (a device or
  // a FIFO there could act or block).
  std::optional<Outcome> want = Expected(name, mode);
  if (!want) return;
  platform::OpenResult opened = platform::OpenExistingFile(name, mode);
  Outcome got = Error(opened.error);
  if (opened.error == platform::kNoError) {
    struct stat status;
    if (fstat(opened.file.descriptor, &status) != 0) fuzz::Fail("an open that gave no file");
    got = {platform::kNoError, status.st_dev, status.st_ino};
    if (platform::CloseFile(opened.file) != platform::kNoError) fuzz::Fail("the close failed");
  }
  if (got.error != platform::kNoError && got.error != platform::kFileNotFound &&
      got.error != platform::kPathNotFound && got.error != platform::kAccessDenied)
    fuzz::Fail("an open failed with an error other than 2, 3 or 5");
  if (got.error != want->error) fuzz::Fail("the open's error differs from the DOS rules");
  if (got.error == platform::kNoError && (got.device != want->device || got.inode != want->inode))
    fuzz::Fail("the open found another file than the DOS rules name");
}

// Drive, colon, then "\COMPONENT" per folder: never a '/', a lower-case
// letter, a "." or ".." component or an empty one (but for the closing '\'
// of a bare drive or of a name that ends in a separator).
void CheckExpansion(std::string_view name) {
  platform::FullDosPath full = platform::ExpandPath(name);
  std::string_view path = full.View();
  if (name.size() > 255) name = name.substr(0, 255);
  char drive = 'C';
  if (name.size() >= 2 && name[1] == ':') drive = name[0] >= 'a' && name[0] <= 'z' ? name[0] - 32 : name[0];
  if (path.size() < 3 || path[0] != drive || path[1] != ':' || path[2] != '\\')
    fuzz::Fail("an expansion that does not begin with the drive and a '\\'");
  for (std::size_t at = 2; at < path.size(); ++at) {
    char character = path[at];
    if (character == '/' || (character >= 'a' && character <= 'z')) fuzz::Fail("a '/' or lower case in an expansion");
  }
  std::vector<std::string_view> parts = Components(path.substr(3));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") fuzz::Fail("a '.' or '..' left in an expansion");
    if (parts[i].empty() && i + 1 < parts.size()) fuzz::Fail("an empty component in an expansion");
  }
}

void MakeFile(const std::string& name, mode_t mode) {
  int descriptor = open((tree.root + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0 || write(descriptor, "x", 1) != 1) fuzz::Fail("cannot make the tree");
  close(descriptor);
  chmod((tree.root + "/" + name).c_str(), mode);
}

void MakeFolder(const std::string& name) {
  if (mkdir((tree.root + "/" + name).c_str(), 0755) != 0) fuzz::Fail("cannot make the tree");
}

void MakeLink(const char* target, const std::string& name) {
  if (symlink(target, (tree.root + "/" + name).c_str()) != 0) fuzz::Fail("cannot make the tree");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tree.root = fuzz::MakeFolder("bytelens-names");
  for (const char* name : {"data.bin", "DATA.BIN", "Data.Bin", "Other.Bin", "noext", "a.b.c", "with space", "SUB2",
                           "sub/inner.bin", "sub/Deep/x", "sub2/y", "\xe9t\xe9.txt"}) {
    std::string path(name);
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      struct stat status;
      if (stat((tree.root + "/" + path.substr(0, slash)).c_str(), &status) != 0) MakeFolder(path.substr(0, slash));
    }
    MakeFile(path, 0644);
  }
  MakeFile("ro.bin", 0444);
  MakeFile(std::string(56, 'l') + ".bin", 0644);
  MakeFolder("empty.dir");
  MakeLink("data.bin", "link.bin");
  MakeLink("sub", "dirlink");
  MakeLink("nowhere", "dangling");
  MakeLink("loop", "loop");
  if (chdir(tree.root.c_str()) != 0) fuzz::Fail("cannot enter the tree");

  // A country case map that pairs the Latin-1 letters 224..254 with 192..222.
  std::uint8_t weights[256];
  for (int code = 0; code < 256; ++code) weights[code] = static_cast<std::uint8_t>(code);
  for (int code = 128; code < 256; ++code) {
    bool lower = code >= 0xE0 && code <= 0xFE && code != 0xF7;
    tree.caseMap[code - 128] = static_cast<std::uint8_t>(lower ? code - 0x20 : code);
  }
  platform::UseCountryData({5, 0}, tree.caseMap, weights);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  // The empty name is the standard input, never looked up.
  if (!name.empty()) {
    CheckOpen(name, platform::kOpenReadOnly);
    CheckOpen(name, platform::kOpenReadWrite);
  }
  CheckExpansion(name);
  return 0;
}
