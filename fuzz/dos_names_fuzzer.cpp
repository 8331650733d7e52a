// SPDX-License-Identifier: MIT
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
// A shared folder (sticky, writable by all) holds case twins of a file and
// of a folder, and a drop of links, "..", a '\' and a "c:" in host names.
// A second one belongs to another user (owners faked through the system
// calls' fstat) and holds a third user's file and links beside its owner's:
// a create never writes another user's entry of a shared folder, nor
// follows one of its links, whatever the spelling.
//
// Input: NAME, or NAME '\n' SECOND (a further line is ignored). Each is
// checked three times: as given, a name no one typed; as the parser hands
// names over, upper-cased, carrying their spelling as typed; and, when the
// command line converts NAME (or SECOND) as a host path, as that host path,
// which must reach the very file (device and inode) the host path reaches,
// or be refused for the rules' reason, and never change another file.
// - Opening NAME (read-only, read-write) gives the error or the very file
//   that the rules name.
// - SameHostFile(NAME, SECOND) (or NAME twice) is true exactly when both
//   name one existing regular file or block device.
// - Creating SECOND (or NAME) gives the rules' error, or empties the file
//   the rules name, or makes the new file (as typed, A..Z written as a..z
//   but for a host path or in a shared folder) in the folder they name, or
//   refuses it (5) where a link or file on its way in a shared folder is
//   another user's; it never writes such a file; nothing else in the tree
//   changes.
// - ExpandPath of NAME, and of the whole input, is the rules' full path,
//   in the working directory, in a deleted one, in one whose name holds
//   control codes and a '\', and (for inputs of a length divisible by 4)
//   in one deeper than the host's path limit; that of a host path is built
//   from the real path of its folder.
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
#include "platform/base/counted_string.h"
#include "platform/base/system_calls.h"
#include "platform/files/dos_names.h"
#include "platform/files/files.h"
#include "platform/files/full_path.h"
#include "platform/process/command_line.h"
#include "platform/process/country.h"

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

// An entry of the tree whose owner the program is shown as another user's
// (the seam's fstat fakes it, so the target needs no root).
struct FakedOwner {
  dev_t device;
  ino_t inode;
  uid_t owner;
  bool others;  // neither the effective user's nor the folder owner's
};

struct Tree {
  std::string top;   // the names stay inside it
  std::string work;  // the working directory
  model::Host host;
  Snapshot snapshot;
  int workDescriptor = -1;
  OtherFolder odd, gone, deep;
  std::vector<int> deepLevels;  // each folder of the deep chain, to take it apart
  std::vector<FakedOwner> fakedOwners;
  platform::SystemCalls calls;
} tree;

const FakedOwner* FakedOwnerOf(const struct stat& status) {
  for (const FakedOwner& faked : tree.fakedOwners)
    if (faked.device == status.st_dev && faked.inode == status.st_ino) return &faked;
  return nullptr;
}

// The owner the program is shown: the faked one, else the host's.
uid_t OwnerShown(const struct stat& status) {
  const FakedOwner* faked = FakedOwnerOf(status);
  return faked != nullptr ? faked->owner : status.st_uid;
}

int FakedFileStatus(int descriptor, struct stat* status) {
  int got = fstat(descriptor, status);
  if (got == 0) status->st_uid = OwnerShown(*status);
  return got;
}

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
  std::string folder =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/bytelens-names-XXXXXX";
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

// A shared folder of another user, who is trusted there, holding a third
// user's files and links (to a file, to a folder) beside the folder owner's
// ("kept..."), and links from outside it into it. Names no one may follow
// or write: their owners are faked for the program through the seam's
// fstat.
void MakeForeignFolder() {
  MakeFolder("Top/Work/foreign", 01777);
  chmod(Path("Top/Work/foreign").c_str(), 01777);
  MakeFile("Top/Work/foreign/theirs.txt", 0666);
  MakeFile("Top/Work/foreign/kept.txt", 0644);
  MakeLink("../data.bin", "Top/Work/foreign/link.txt");
  MakeLink("../Other.Bin", "Top/Work/foreign/keptlink.txt");
  MakeLink("../sub", "Top/Work/foreign/dirlink");
  MakeLink("../sub2", "Top/Work/foreign/keptdir");
  MakeLink("nothing.txt", "Top/Work/foreign/dangling.txt");
  MakeLink("foreign/link.txt", "Top/Work/tolink");
  MakeLink("foreign/dirlink/inner.bin", "Top/Work/toinner");
  uid_t folderOwner = geteuid() + 1000;
  uid_t others = geteuid() + 2000;
  auto fake = [](const std::string& relative, uid_t owner, bool foreign) {
    struct stat status;
    if (lstat(Path(relative).c_str(), &status) != 0) fuzz::Fail("cannot make the tree");
    tree.fakedOwners.push_back({status.st_dev, status.st_ino, owner, foreign});
  };
  fake("Top/Work/foreign", folderOwner, false);
  for (const char* entry : {"theirs.txt", "link.txt", "dirlink", "dangling.txt"})
    fake(std::string("Top/Work/foreign/") + entry, others, true);
  for (const char* entry : {"kept.txt", "keptlink.txt", "keptdir"})
    fake(std::string("Top/Work/foreign/") + entry, folderOwner, false);
  tree.calls = platform::HostSystemCalls();
  tree.calls.fstat = FakedFileStatus;
  platform::UseSystemCalls(&tree.calls);
}

OtherFolder EnterableFolder(const std::string& path) {
  OtherFolder folder{open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path};
  if (folder.descriptor < 0) fuzz::Fail("cannot open a working directory");
  return folder;
}

void MakeOtherFolders() {
  std::string base = fuzz::MakeFolder("bytelens-cwds");
  std::string odd = base +
                    "/odd\x01\x1b[7m\x7f"
                    "caf\xe9\\b c";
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
    if (mkdirat(tree.deepLevels.back(), component.c_str(), 0755) != 0)
      fuzz::Fail("cannot make the deep folder");
    tree.deepLevels.push_back(
        openat(tree.deepLevels.back(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    if (entry->d_type == DT_DIR)
      TakeSnapshot(folder + "/" + entry->d_name, relative + entry->d_name + "/", snapshot);
  }
  closedir(entries);
}

Snapshot TreeNow() {
  Snapshot snapshot;
  TakeSnapshot(tree.top, "", snapshot);
  return snapshot;
}

bool Inside(const std::string& path) { return path.starts_with(tree.top + "/"); }

std::optional<model::Resolution> Resolve(const platform::DosName& name) {
  if (!name.hostPath.Empty()) return model::HostResolution(name.hostPath.View(), tree.top);
  return model::Resolve(tree.host, name.text.View(), name.typed.View(), tree.top);
}

void CheckOpen(const platform::DosName& given, std::uint8_t mode) {
  // Worked out first: a name outside the tree is never opened (a device or
  // a FIFO there could act or block).
  std::optional<model::Resolution> resolution = Resolve(given);
  if (!resolution) return;
  model::Opened want = model::OpenOutcome(*resolution, mode != platform::kOpenReadOnly);
  platform::DosName name = given;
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

void CheckSame(const platform::DosName& first, const platform::DosName& second) {
  bool want = false;
  if (!first.text.Empty() && !second.text.Empty()) {
    std::optional<model::Resolution> one = Resolve(first);
    std::optional<model::Resolution> other = Resolve(second);
    if (!one || !other) return;
    std::optional<struct stat> oneFile = ExistingFile(*one);
    std::optional<struct stat> otherFile = ExistingFile(*other);
    // Only a file the dump would overwrite as it reads it counts.
    want = oneFile && otherFile && (S_ISREG(oneFile->st_mode) || S_ISBLK(oneFile->st_mode)) &&
           oneFile->st_dev == otherFile->st_dev && oneFile->st_ino == otherFile->st_ino;
  }
  if (platform::SameHostFile(first, second) != want)
    fuzz::Fail("the output-is-the-input test differs from the rules");
}

// What a create must give: the error, or the file it opens, which exists
// (and is emptied) or is made at newPath.
struct Created {
  int error = 0;
  std::optional<ino_t> existing;
  std::string newPath;
};

// A create the rules refuse, with its error.
Created Refused(int error) { return {error, std::nullopt, {}}; }

Created CreateOutcome(const model::Resolution& resolution) {
  if (resolution.error != 0) return Refused(resolution.error);
  if (resolution.folderItself) return Refused(5);
  if (resolution.entry) {
    std::string path = resolution.Path();
    if (model::SharedFolderRefuses(path, tree.work, OwnerShown)) return Refused(5);
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode) || (status.st_mode & 0222) == 0 ||
          faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 || model::IsRunningProgram(status))
        return Refused(5);
      return {0, status.st_ino, {}};
    }
    if (errno != ENOENT) return Refused(5);
    // A link to nothing: the file it names is made.
    char target[4096];
    ssize_t got = readlink(path.c_str(), target, sizeof target);
    if (got <= 0) fuzz::Fail("a dangling entry that is no link");
    std::string made(target, static_cast<std::size_t>(got));
    if (!made.starts_with('/')) made = resolution.folder + "/" + made;
    struct stat folder;
    if (stat(made.substr(0, made.rfind('/')).c_str(), &folder) != 0) return Refused(2);
    return {0, std::nullopt, made};
  }
  // A new file: as typed (as the name spells it when no one typed it),
  // with only A..Z written as a..z; exactly as typed for a host path and in
  // a shared folder.
  std::string name = resolution.lastTyped.empty() ? resolution.last : resolution.lastTyped;
  if (name.find('\0') != std::string::npos) return Refused(2);
  if (faccessat(AT_FDCWD, resolution.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return Refused(5);
  if (!resolution.hostPath && !resolution.shared)
    for (char& character : name)
      if (character >= 'A' && character <= 'Z') character = static_cast<char>(character + 32);
  if (model::SharedFolderRefuses(model::Join(resolution.folder, name), tree.work, OwnerShown))
    return Refused(5);
  std::string made = resolution.folder == "." ? tree.work + "/" + name : model::Join(resolution.folder, name);
  return {0, std::nullopt, made};
}

void CheckCreate(const platform::DosName& name) {
  if (name.text.Empty()) return;
  std::optional<model::Resolution> resolution = Resolve(name);
  if (!resolution) return;
  Created want = CreateOutcome(*resolution);
  if (!want.newPath.empty()) {
    char real[PATH_MAX];
    std::string folder = want.newPath.substr(0, want.newPath.rfind('/'));
    if (realpath(folder.c_str(), real) == nullptr || !Inside(std::string(real) + "/")) return;
  }
  platform::OpenResult created = platform::CreateFile(name, platform::FileHandle{});
  if (created.error != want.error) fuzz::Fail("the create's error differs from the rules'");
  if (created.error == platform::kNoError) {
    struct stat status;
    if (fstat(created.file.descriptor, &status) != 0) fuzz::Fail("a create that gave no file");
    if (!S_ISREG(status.st_mode) || status.st_size != 0) fuzz::Fail("a create that left no empty file");
    const FakedOwner* faked = FakedOwnerOf(status);
    if (faked != nullptr && faked->others)
      fuzz::Fail("a create wrote another user's file in a shared folder");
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
  static platform::FullDosPath full;
  platform::ExpandPath(name, full);
  if (folder != nullptr && fchdir(tree.workDescriptor) != 0) fuzz::Fail("cannot return to the tree");
  if (full.View() != want) fuzz::Fail("the full path differs from the rules'");
}

void CheckNames(const platform::DosName& name, const platform::DosName& second, bool twoNames) {
  if (!name.text.Empty()) {
    CheckOpen(name, platform::kOpenReadOnly);
    CheckOpen(name, platform::kOpenReadWrite);
  }
  CheckSame(name, twoNames ? second : name);
  CheckCreate(twoNames ? second : name);
}

// The header of a host path: the real path of its folder, then its last
// component as typed, the DOS way ('\\' in a host name as '?').
void CheckHostExpansion(const platform::DosName& name) {
  std::string path(name.hostPath.View());
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") {
    folder = path;
    last.clear();
  }
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) return;
  std::string want = "C:";
  auto add = [&want](std::string_view component) {
    want += '\\';
    for (char character : component) want += character == '\\' ? '?' : model::DosPathCharacter(character);
  };
  std::string_view rest(real);
  while (!rest.empty()) {
    std::size_t end = rest.find('/');
    if (end != 0) add(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  if (!last.empty()) add(last);
  if (want.size() == 2) want += '\\';
  static platform::FullDosPath full;
  if (platform::ExpandPath(name, full).error != platform::kNoError)
    fuzz::Fail("the header of a host path could not be written");
  if (full.View() != want) fuzz::Fail("the header of a host path differs from the rules'");
}

// Names of up to 255 characters, as the parser holds them.
std::optional<platform::DosName> Untyped(std::string_view text) {
  if (text.size() > 255) return std::nullopt;
  return platform::DosName(text);
}

std::optional<platform::DosName> Typed(std::string_view typed) {
  if (typed.size() > 255) return std::nullopt;
  platform::DosName name(model::Upper(tree.host, typed));
  name.typed = typed;
  return name;
}

// The name the command line makes of an argument, when it converts it whole
// as a host path: its word, the typed spelling and the host path.
std::optional<platform::DosName> FromHostPath(std::string_view argument) {
  if (argument.empty() || argument.size() > 255 || argument.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::string copy(argument);
  char program[] = "bytelens";
  char* argv[] = {program, copy.data(), nullptr};
  platform::SetCommandLine(2, argv);
  std::optional<platform::DosName> name;
  if (platform::CommandWordCount() == 1 && platform::CommandWordHostPath(1) == argument) {
    std::string_view word = platform::CommandWord(1);
    name = Typed(word);
    name->hostPath = argument;
  }
  platform::UseCommandLine("");
  return name;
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
  for (const char* folder : {"top", "top/Work", "Top", "Top/Work", "Top/WORK", "Top/work"})
    MakeFolder(folder);
  for (const char* file : {"top/Work/data.bin", "Top/WORK/data.bin", "Top/work/data.bin"})
    MakeFile(file, 0644);
  for (const char* name : {"data.bin", "DATA.BIN", "Data.Bin", "Other.Bin", "noext", "a.b.c", "with space",
                           "SUB2", "sub/inner.bin", "sub/Deep/x", "sub2/y", "\xe9t\xe9.txt", "ro.dir/f"}) {
    std::string path = std::string("Top/Work/") + name;
    for (std::size_t slash = path.find('/', 9); slash != std::string::npos; slash = path.find('/', slash + 1))
      MakeFolder(path.substr(0, slash));
    MakeFile(path, 0644);
  }
  chmod(Path("Top/Work/ro.dir").c_str(), 0555);
  // A shared folder with case twins of a file and a folder; links and ".."
  // that lead elsewhere than their text; host names with '\\' and "c:".
  MakeFolder("Top/Work/shared", 01777);
  chmod(Path("Top/Work/shared").c_str(), 01777);
  for (const char* folder : {"Top/Work/shared/PROJ", "Top/Work/shared/proj", "Top/Work/real",
                             "Top/Work/real/sub", "Top/Work/a", "Top/Work/c:", "Top/Work/c:/sub"})
    MakeFolder(folder);
  for (const char* file : {"Top/Work/shared/REPORT.TXT", "Top/Work/shared/PROJ/f.txt",
                           "Top/Work/shared/proj/f.txt", "Top/Work/real/notes.txt", "Top/Work/notes.txt",
                           "Top/Work/a\\b", "Top/Work/a/b", "Top/Work/c:/sub/f.txt"})
    MakeFile(file, 0644);
  MakeLink("real/sub", "Top/Work/up");
  MakeLink("../notes.txt", "Top/Work/real/sub/back.txt");
  MakeFile("Top/Work/ro.bin", 0444);
  MakeFile("Top/Work/" + std::string(56, 'l') + ".bin", 0644);
  MakeFolder("Top/Work/empty.dir");
  MakeLink("data.bin", "Top/Work/link.bin");
  MakeLink("sub", "Top/Work/dirlink");
  MakeLink("nowhere", "Top/Work/dangling");
  MakeLink("loop", "Top/Work/loop");
  if (link(Path("Top/Work/data.bin").c_str(), Path("Top/Work/hard.bin").c_str()) != 0)
    fuzz::Fail("cannot make the tree");
  MakeForeignFolder();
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
  bool twoNames = firstEnd != std::string_view::npos;
  if (twoNames) {
    std::string_view rest = input.substr(firstEnd + 1);
    second = rest.substr(0, rest.find('\n'));
  }

  // As given: names no one typed.
  std::optional<platform::DosName> first = Untyped(name);
  std::optional<platform::DosName> other = Untyped(second);
  if (first && other) CheckNames(*first, *other, twoNames);
  for (std::string_view expanded : {name, input}) {
    CheckExpansion(expanded, nullptr);
    CheckExpansion(expanded, &tree.odd);
    CheckExpansion(expanded, &tree.gone);
  }
  if (size % 4 == 0) CheckExpansion(name, &tree.deep);

  // As the parser hands them over: upper-cased, with the spelling typed.
  first = Typed(name);
  other = Typed(second);
  if (first && other) CheckNames(*first, *other, twoNames);

  // As host paths, where the command line converts them.
  std::optional<platform::DosName> hostFirst = FromHostPath(name);
  std::optional<platform::DosName> hostSecond = FromHostPath(second);
  if (hostFirst || hostSecond) {
    platform::DosName one = hostFirst ? *hostFirst : first ? *first : platform::DosName();
    platform::DosName two = hostSecond ? *hostSecond : other ? *other : platform::DosName();
    CheckNames(one, two, twoNames);
    if (hostFirst) CheckHostExpansion(*hostFirst);
  }
  return 0;
}
