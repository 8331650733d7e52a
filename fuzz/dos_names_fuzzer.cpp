// The DOS name services on any name: opening, creating, the output-is-the-
// input test and the full path expansion, each against a second reading of
// the host's name rules (dos_name_model.h).
//
// The tree: names that differ only in case (files, and a file and a folder
// of one upper-case form), links (to a file, to a folder, dangling, a loop),
// a second hard link, a read-only file and folder, high codes that the
// country's case map pairs. The program runs from inside the tree and the
// working directory lies inside it too, so that case twins stand on both
// their paths: top/TOP/bin/dos_names_fuzzer beside TOP/BIN and TOP/Bin, the
// working directory top/Top/Work beside top/TOP, top/top, Top/WORK and
// Top/work. (The target starts itself again from there.)
//
// Input: NAME, or NAME '\n' SECOND, or NAME '\n' SECOND '\n' TAIL. Each is
// checked twice: as given, with TAIL as the command line; and as the
// program hands names over, upper-cased, with the command line NAME SECOND
// TAIL (NAME TAIL name, the second in lower case, for a single name), so
// that the spelling as typed counts.
// - Opening NAME (read-only, read-write) gives the error or the very file
//   that the rules name.
// - SameHostFile(NAME, SECOND) (or NAME twice) is true exactly when both
//   name one existing host file, the second looked up as a create would.
// - Creating SECOND (or NAME) gives the rules' error, or empties the file
//   the rules name, or makes the new file (A..Z written as a..z) in the
//   folder they name; nothing else in the tree changes.
// - ExpandPath of NAME, and of the whole input, is the rules' full path,
//   in the working directory, in a deleted one, in one whose name holds
//   control codes and a '\', and (for inputs of a length divisible by 4)
//   in one deeper than the host's path limit.
// Names that leave the tree (from the root, or with a ".." above it) are
// passed over for all but the expansion.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_name_model.h"
#include "fuzz_support.h"
#include "platform/command_line.h"
#include "platform/country.h"
#include "platform/dos_names.h"
#include "platform/files.h"

namespace {

constexpr char kProgramName[] = "dos_names_fuzzer";
// Hands the tree over to the target started again from inside it: the
// process id (which exec keeps) and the tree's path.
constexpr char kTreeVariable[] = "BYTELENS_FUZZ_NAMES_TREE";

// What an entry of the tree is, so that an entry made, removed or replaced
// shows. (An emptied file shows in the create's own file.)
struct EntryState {
  unsigned char type;
  ino_t inode;
  bool operator==(const EntryState&) const = default;
};
using Snapshot = std::map<std::string, EntryState>;

// A working directory other than the tree's, for the expansion.
struct OtherFolder {
  int descriptor = -1;
  std::string path;
};

struct Tree {
  std::string top;   // the names stay inside it
  std::string work;  // the working directory
  model::Host host;
  Snapshot snapshot;
  int workDescriptor = -1;
  OtherFolder odd, gone, deep;
  std::vector<int> deepLevels;  // each folder of the deep chain, to take it apart
} tree;

std::string Path(const std::string& relative) { return tree.top + "/" + relative; }

void MakeFile(const std::string& relative, mode_t mode) {
  int descriptor = open(Path(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0 || write(descriptor, "x", 1) != 1) fuzz::Fail("cannot make the tree");
  close(descriptor);
  chmod(Path(relative).c_str(), mode);
}

void MakeFolder(const std::string& relative, mode_t mode = 0755) {
  if (mkdir(Path(relative).c_str(), mode) != 0 && errno != EEXIST) fuzz::Fail("cannot make the tree");
}

void MakeLink(const char* target, const std::string& relative) {
  if (symlink(target, Path(relative).c_str()) != 0) fuzz::Fail("cannot make the tree");
}

void RemoveTree() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.top, ignored))
    if (!entry.is_symlink(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(tree.top, ignored);
}

// The deep chain is longer than any path a host call takes: it goes level
// by level, before its temporary folder.
void RemoveDeepChain() {
  for (std::size_t level = tree.deepLevels.size(); level-- > 1;) {
    close(tree.deepLevels[level]);
    unlinkat(tree.deepLevels[level - 1], std::string(200, 'd').c_str(), AT_REMOVEDIR);
  }
}

// The tree with the program inside it. The first start makes it, links its
// own file into it and starts again from there; that start finds the tree
// handed over. When the new start fails, the program stays where it is.
void PlaceTheProgram(char** argv) {
  const char* handed = std::getenv(kTreeVariable);
  if (handed != nullptr) {
    std::string_view value = handed;
    std::size_t colon = value.find(':');
    if (colon != std::string_view::npos && value.substr(0, colon) == std::to_string(getpid())) {
      tree.top = std::string(value.substr(colon + 1));
      unsetenv(kTreeVariable);
      return;
    }
  }
  const char* temporary = std::getenv("TMPDIR");
  std::string folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                       "/bytelens-names-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) fuzz::Fail("no temporary folder");
  char* canonical = realpath(folder.c_str(), nullptr);
  tree.top = canonical;
  std::free(canonical);
  MakeFolder("TOP");
  MakeFolder("TOP/bin");
  std::string program = Path(std::string("TOP/bin/") + kProgramName);
  std::string running = model::HostProgramPath();
  std::error_code failed;
  if (link(running.c_str(), program.c_str()) != 0) std::filesystem::copy_file(running, program, failed);
  if (!failed) {
    setenv(kTreeVariable, (std::to_string(getpid()) + ":" + tree.top).c_str(), 1);
    execv(program.c_str(), argv);
    unsetenv(kTreeVariable);
  }
}

OtherFolder EnterableFolder(const std::string& path) {
  OtherFolder folder{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path};
  if (folder.descriptor < 0) fuzz::Fail("cannot open a working directory");
  return folder;
}

void MakeOtherFolders() {
  std::string base = fuzz::MakeFolder("bytelens-cwds");
  std::string odd = base + "/odd\x01\x1b[7m\x7f" "caf\xe9\\b c";
  if (mkdir(odd.c_str(), 0755) != 0) fuzz::Fail("cannot make the odd folder");
  tree.odd = EnterableFolder(odd);
  std::string gone = base + "/gone";
  if (mkdir(gone.c_str(), 0755) != 0) fuzz::Fail("cannot make the deleted folder");
  tree.gone = EnterableFolder(gone);
  rmdir(gone.c_str());
  // Deeper than the host's path limit: made level by level.
  const std::string component(200, 'd');
  std::string deep = base;
  tree.deepLevels.push_back(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (deep.size() <= 4096 + 300) {
    if (mkdirat(tree.deepLevels.back(), component.c_str(), 0755) != 0) fuzz::Fail("cannot make the deep folder");
    tree.deepLevels.push_back(openat(tree.deepLevels.back(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tree.deepLevels.back() < 0) fuzz::Fail("cannot open the deep folder");
    deep += "/" + component;
  }
  tree.deep = {tree.deepLevels.back(), deep};
}

void TakeSnapshot(const std::string& folder, const std::string& relative, Snapshot& snapshot) {
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) fuzz::Fail("cannot read a folder of the tree");
  while (dirent* entry = readdir(entries)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_UNKNOWN) fuzz::Fail("a host that does not tell the type of an entry");
    snapshot[relative + entry->d_name] = {entry->d_type, entry->d_ino};
    if (entry->d_type == DT_DIR) TakeSnapshot(folder + "/" + entry->d_name, relative + entry->d_name + "/", snapshot);
  }
  closedir(entries);
}

Snapshot TreeNow() {
  Snapshot snapshot;
  TakeSnapshot(tree.top, "", snapshot);
  return snapshot;
}

bool Inside(const std::string& path) { return path.starts_with(tree.top + "/"); }

std::optional<model::Resolution> Resolve(std::string_view name, bool asCreate) {
  std::vector<std::string_view> words;
  for (int n = 1; n <= platform::CommandWordCount(); ++n) words.push_back(platform::CommandWord(n));
  return model::Resolve(tree.host, name, model::TypedWord(tree.host, words, name, asCreate), tree.top);
}

void CheckOpen(std::string_view name, std::uint8_t mode) {
  // Worked out first: a name outside the tree is never opened (a device or
  // a FIFO there could act or block).
  std::optional<model::Resolution> resolution = Resolve(name, false);
  if (!resolution) return;
  model::Opened want = model::OpenOutcome(*resolution, mode != platform::kOpenReadOnly);
  platform::OpenResult opened = platform::OpenExistingFile(name, mode);
  model::Opened got{opened.error};
  if (opened.error == platform::kNoError) {
    struct stat status;
    if (fstat(opened.file.descriptor, &status) != 0) fuzz::Fail("an open that gave no file");
    got = {0, status.st_dev, status.st_ino};
    if (platform::CloseFile(opened.file).error != platform::kNoError) fuzz::Fail("the close failed");
  }
  if (got.error != want.error) fuzz::Fail("the open's error differs from the rules'");
  if (got.error == 0 && (got.device != want.device || got.inode != want.inode))
    fuzz::Fail("the open found another file than the rules name");
}

// Whether the name leads to an existing file or folder, and which.
std::optional<struct stat> ExistingFile(const model::Resolution& resolution) {
  if (resolution.error != 0 || (!resolution.folderItself && !resolution.entry)) return std::nullopt;
  struct stat status;
  if (stat(resolution.Path().c_str(), &status) != 0) return std::nullopt;
  return status;
}

void CheckSame(std::string_view first, std::string_view second) {
  bool want = false;
  if (!first.empty() && !second.empty()) {
    std::optional<model::Resolution> one = Resolve(first, false);
    std::optional<model::Resolution> other = Resolve(second, true);
    if (!one || !other) return;
    std::optional<struct stat> oneFile = ExistingFile(*one);
    std::optional<struct stat> otherFile = ExistingFile(*other);
    want = oneFile && otherFile && oneFile->st_dev == otherFile->st_dev && oneFile->st_ino == otherFile->st_ino;
  }
  if (platform::SameHostFile(first, second) != want) fuzz::Fail("the output-is-the-input test differs from the rules");
}

// What a create must give: the error, or the file it opens, which exists
// (and is emptied) or is made at newPath.
struct Created {
  int error = 0;
  std::optional<ino_t> existing;
  std::string newPath;
};

Created CreateOutcome(const model::Resolution& resolution) {
  if (resolution.error != 0) return {resolution.error};
  if (resolution.folderItself) return {5};
  if (resolution.entry) {
    std::string path = resolution.Path();
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode) || (status.st_mode & 0222) == 0 ||
          faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 || model::IsRunningProgram(status))
        return {5};
      return {0, status.st_ino, {}};
    }
    if (errno != ENOENT) return {5};
    // A link to nothing: the file it names is made.
    char target[4096];
    ssize_t got = readlink(path.c_str(), target, sizeof target);
    if (got <= 0) fuzz::Fail("a dangling entry that is no link");
    std::string made(target, static_cast<std::size_t>(got));
    if (!made.starts_with('/')) made = resolution.folder + "/" + made;
    struct stat folder;
    if (stat(made.substr(0, made.rfind('/')).c_str(), &folder) != 0) return {2};
    return {0, std::nullopt, made};
  }
  // A new file, its letters A..Z written as a..z.
  if (resolution.last.find('\0') != std::string::npos) return {2};
  if (faccessat(AT_FDCWD, resolution.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return {5};
  std::string name = resolution.last;
  for (char& character : name)
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character + 32);
  return {0, std::nullopt, model::Join(resolution.folder, name)};
}

void CheckCreate(std::string_view name) {
  if (name.empty()) return;
  std::optional<model::Resolution> resolution = Resolve(name, true);
  if (!resolution) return;
  Created want = CreateOutcome(*resolution);
  if (!want.newPath.empty() && !Inside(want.newPath)) return;
  platform::OpenResult created = platform::CreateFile(name);
  if (created.error != want.error) fuzz::Fail("the create's error differs from the rules'");
  if (created.error == platform::kNoError) {
    struct stat status;
    if (fstat(created.file.descriptor, &status) != 0) fuzz::Fail("a create that gave no file");
    if (!S_ISREG(status.st_mode) || status.st_size != 0) fuzz::Fail("a create that left no empty file");
    if (want.existing) {
      if (status.st_ino != *want.existing) fuzz::Fail("the create emptied another file than the rules name");
      // The tree's files each hold one byte.
      if (write(created.file.descriptor, "x", 1) != 1) fuzz::Fail("cannot restore an emptied file");
    } else {
      struct stat made;
      if (lstat(want.newPath.c_str(), &made) != 0 || made.st_ino != status.st_ino)
        fuzz::Fail("the create made another file than the rules name");
      unlink(want.newPath.c_str());
    }
    if (platform::CloseFile(created.file).error != platform::kNoError) fuzz::Fail("the close failed");
  }
  if (TreeNow() != tree.snapshot) fuzz::Fail("a create changed the tree beyond its file");
}

void CheckExpansion(std::string_view name, const OtherFolder* folder) {
  if (folder != nullptr && fchdir(folder->descriptor) != 0) fuzz::Fail("cannot enter a working directory");
  std::string want = model::Expansion(name, folder != nullptr ? folder->path : tree.work);
  platform::FullDosPath full = platform::ExpandPath(name);
  if (folder != nullptr && fchdir(tree.workDescriptor) != 0) fuzz::Fail("cannot return to the tree");
  if (full.View() != want) fuzz::Fail("the full path differs from the rules'");
}

void CheckNames(std::string_view name, std::string_view second, bool twoNames) {
  if (!name.empty()) {
    CheckOpen(name, platform::kOpenReadOnly);
    CheckOpen(name, platform::kOpenReadWrite);
  }
  CheckSame(name, twoNames ? second : name);
  CheckCreate(twoNames ? second : name);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
  PlaceTheProgram(*argv);
  std::atexit(RemoveTree);
  MakeFolder("TOP");
  MakeFolder("TOP/bin");
  MakeFile("TOP/bin/Dos_Names_Fuzzer", 0644);
  MakeFolder("TOP/BIN");
  MakeFile(std::string("TOP/BIN/") + kProgramName, 0644);
  MakeFolder("TOP/Bin");
  for (const char* folder : {"top", "top/Work", "Top", "Top/Work", "Top/WORK", "Top/work"}) MakeFolder(folder);
  for (const char* file : {"top/Work/data.bin", "Top/WORK/data.bin", "Top/work/data.bin"}) MakeFile(file, 0644);
  for (const char* name : {"data.bin", "DATA.BIN", "Data.Bin", "Other.Bin", "noext", "a.b.c", "with space", "SUB2",
                           "sub/inner.bin", "sub/Deep/x", "sub2/y", "\xe9t\xe9.txt", "ro.dir/f"}) {
    std::string path = std::string("Top/Work/") + name;
    for (std::size_t slash = path.find('/', 9); slash != std::string::npos; slash = path.find('/', slash + 1))
      MakeFolder(path.substr(0, slash));
    MakeFile(path, 0644);
  }
  chmod(Path("Top/Work/ro.dir").c_str(), 0555);
  MakeFile("Top/Work/ro.bin", 0444);
  MakeFile("Top/Work/" + std::string(56, 'l') + ".bin", 0644);
  MakeFolder("Top/Work/empty.dir");
  MakeLink("data.bin", "Top/Work/link.bin");
  MakeLink("sub", "Top/Work/dirlink");
  MakeLink("nowhere", "Top/Work/dangling");
  MakeLink("loop", "Top/Work/loop");
  if (link(Path("Top/Work/data.bin").c_str(), Path("Top/Work/hard.bin").c_str()) != 0) fuzz::Fail("cannot make the tree");
  tree.work = Path("Top/Work");
  if (chdir(tree.work.c_str()) != 0) fuzz::Fail("cannot enter the tree");
  tree.workDescriptor = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  MakeOtherFolders();
  std::atexit(RemoveDeepChain);
  tree.snapshot = TreeNow();

  // A country case map that pairs the Latin-1 letters 224..254 with 192..222.
  std::uint8_t weights[256];
  for (int code = 0; code < 256; ++code) weights[code] = static_cast<std::uint8_t>(code);
  for (int code = 128; code < 256; ++code) {
    bool lower = code >= 0xE0 && code <= 0xFE && code != 0xF7;
    tree.host.caseMap[code - 128] = static_cast<std::uint8_t>(lower ? code - 0x20 : code);
  }
  platform::UseCountryData({5, 0}, tree.host.caseMap, weights);
  tree.host.program = model::HostProgramPath();
  tree.host.currentDirectory = model::HostCurrentDirectory();
  if (tree.host.currentDirectory != tree.work) fuzz::Fail("the working directory is not the tree's");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t firstEnd = input.find('\n');
  std::string_view name = input.substr(0, firstEnd);
  std::string_view second;
  std::string_view tail;
  bool twoNames = firstEnd != std::string_view::npos;
  if (twoNames) {
    std::string_view rest = input.substr(firstEnd + 1);
    std::size_t secondEnd = rest.find('\n');
    second = rest.substr(0, secondEnd);
    if (secondEnd != std::string_view::npos) tail = rest.substr(secondEnd + 1);
  }

  // As given, with the tail as the command line.
  platform::UseCommandLine(tail);
  CheckNames(name, second, twoNames);
  for (std::string_view expanded : {name, input}) {
    CheckExpansion(expanded, nullptr);
    CheckExpansion(expanded, &tree.odd);
    CheckExpansion(expanded, &tree.gone);
  }
  if (size % 4 == 0) CheckExpansion(name, &tree.deep);

  // As the program hands them over: upper-cased, from the command line. A
  // single name stands there a second time, in lower case, for the output
  // (which takes the last spelling of a name) to spell it otherwise.
  std::string commandLine = std::string(name) + " " + std::string(second) + " " + std::string(tail);
  if (!twoNames) {
    commandLine += " ";
    for (char character : name) commandLine += character >= 'A' && character <= 'Z' ? static_cast<char>(character + 32) : character;
  }
  platform::UseCommandLine(commandLine);
  CheckNames(model::Upper(tree.host, name), model::Upper(tree.host, second), twoNames);
  platform::UseCommandLine("");
  return 0;
}
