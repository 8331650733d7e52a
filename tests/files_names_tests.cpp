// SPDX-License-Identifier: MIT
// DOS names on the host file system: case-blind lookup, drives, separators,
// errors, creating, the read-only rule and full path expansion.
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/country.h"
#include "platform/files.h"
#include "platform/system_calls.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

// The full path of a name, or "error N" when it cannot be written. The
// path's room is far too large for a stack.
platform::FullDosPath expandedPath;
std::string Expanded(std::string_view dosName) {
  platform::ExpandPath(dosName, expandedPath);
  return std::string(expandedPath.View());
}
std::string Expanded(const platform::DosName& name) {
  platform::HostResult result = platform::ExpandPath(name, expandedPath);
  if (result.error != platform::kNoError) return "error " + std::to_string(result.error);
  return std::string(expandedPath.View());
}

using platform::DosError;

// Reads everything an open file delivers.
std::string ReadAll(platform::FileHandle file) {
  std::string bytes;
  char chunk[256];
  for (;;) {
    platform::ReadResult read = platform::ReadFile(file, chunk, sizeof chunk);
    EXPECT_EQ(read.error, platform::kNoError);
    if (read.bytes <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(read.bytes));
  }
}

std::string CurrentDirectory() {
  char directory[PATH_MAX];
  return getcwd(directory, sizeof directory) != nullptr ? std::string(directory) : std::string();
}

// The host path written the DOS way, without a closing '\'.
std::string DosForm(const std::string& hostPath) {
  std::string dos = "C:";
  for (char c : hostPath) dos += c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return dos;
}

// A chain of folders deeper than the host's path limit, below a temporary
// folder, made and taken apart with descriptor-relative calls only: no path
// of its deepest folder fits one host call. While Enter() holds, the deepest
// folder is the working directory.
class DeepFolder {
 public:
  DeepFolder() {
    const std::string component(200, 'd');
    path_ = top_.Path();
    levels_.push_back(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (path_.size() <= PATH_MAX + 500) {
      EXPECT_EQ(mkdirat(levels_.back(), component.c_str(), 0755), 0);
      levels_.push_back(openat(levels_.back(), component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      EXPECT_GE(levels_.back(), 0);
      path_ += "/" + component;
    }
  }
  ~DeepFolder() {
    Leave();
    // Each level holds files of the test and the next level, already gone.
    for (std::size_t level = levels_.size(); level-- > 0;) {
      DIR* entries = fdopendir(dup(levels_[level]));
      while (dirent* entry = entries != nullptr ? readdir(entries) : nullptr) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unlinkat(levels_[level], entry->d_name, entry->d_type == DT_DIR ? AT_REMOVEDIR : 0);
      }
      if (entries != nullptr) closedir(entries);
      close(levels_[level]);
    }
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  void Enter() {
    saved_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(fchdir(levels_.back()), 0);
  }
  void Leave() {
    if (saved_ < 0) return;
    EXPECT_EQ(fchdir(saved_), 0);
    close(saved_);
    saved_ = -1;
  }
  // A file in the deepest folder.
  void Put(const char* name, std::string_view bytes) const {
    int descriptor = openat(levels_.back(), name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);
  }
  // The deepest folder's host path, longer than any one host call takes.
  const std::string& Path() const { return path_; }

 private:
  test_support::TempDir top_;
  std::string path_;
  std::vector<int> levels_;
  int saved_ = -1;
};

// A small tree, and the working directory inside it while a test runs. Every
// file holds its own host name, so a read tells which one was opened.
class DosNames : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentDirectory();
    mkdir(tree_.File("Data").c_str(), 0755);
    mkdir(tree_.File("Data/Sub").c_str(), 0755);
    for (const char* name : {"Data/Report.TXT", "Data/report.txt", "Data/rEPORT.TXT", "Data/REport.txt",
                             "Data/Sub/deep.bin", "plain.bin"})
      Put(name);
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_.c_str()), 0); }

  void Put(const std::string& name) const { test_support::WriteFile(tree_.File(name), name); }

  // What opening a name gives: the host name read back, or "error N".
  static std::string Opened(std::string_view dosName, std::uint8_t mode) {
    platform::OpenResult opened = platform::OpenExistingFile(dosName, mode);
    if (opened.error != platform::kNoError) return "error " + std::to_string(opened.error);
    std::string bytes = ReadAll(opened.file);
    EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
    return bytes;
  }

  test_support::TempDir tree_;
  std::string saved_;
};

TEST_F(DosNames, ResolvesAsDosDoes) {
  std::string absolute = DosForm(tree_.Path());
  std::string name79(79, 'n');
  Put(name79);
  Put(std::string(80, 'm'));
  Put(std::string(255, 'k'));
  struct Case {
    std::string name;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"data\\report.txt", "Data/report.txt"},  // exact spelling wins
      {"DATA\\rEPORT.TXT", "Data/rEPORT.TXT"},  // exact spelling wins
      {"DATA\\REPORT.TXT", "Data/REport.txt"},  // first in byte order
      {"data/Report.txt", "Data/REport.txt"},   // '/' as separator, byte order
      {"PLAIN.BIN", "plain.bin"},
      {".\\data\\.\\sub\\DEEP.BIN", "Data/Sub/deep.bin"},
      {"data\\sub\\..\\..\\plain.bin", "plain.bin"},
      {"DATA\\\\SUB\\DEEP.BIN", "Data/Sub/deep.bin"},  // an empty component is passed over
      {absolute + "\\PLAIN.BIN", "plain.bin"},
      {"c" + absolute.substr(1) + "/data/sub/deep.bin", "Data/Sub/deep.bin"},
      {"C:PLAIN.BIN", "plain.bin"},
      {"\\..\\..\\" + absolute.substr(3) + "\\plain.bin", "plain.bin"},  // '..' at the root stays there
      {name79 + "IGNORED", "error 2"},                                   // the whole name counts
      {std::string(80, 'M'), std::string(80, 'm')},
      {std::string(255, 'K'), std::string(255, 'k')},  // the longest name
      {".\\" + std::string(255, 'K'), "error 3"},      // longer: refused, not cut
      {"D:PLAIN.BIN", "error 3"},
      {"a:\\plain.bin", "error 3"},
      {"missing.bin", "error 2"},
      {"DATA\\missing.bin", "error 2"},
      {"nowhere\\plain.bin", "error 3"},
      {"plain.bin\\x", "error 3"},  // a file on the way is no folder
      {"DATA\\nowhere\\x", "error 3"},
      {"DATA", "error 5"},  // a folder is never opened
      {"DATA\\", "error 5"},
      {".", "error 5"},
      {"C:\\", "error 5"},
      {std::string("plain.bin\0x", 11), "error 2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Opened(c.name, platform::kOpenReadOnly), c.want) << "name: " << c.name;
  }
}

// Case twins: the spelling the host gave a component wins over the other
// entries of its upper-case form, first as typed, which the name carries.
TEST_F(DosNames, TypedSpellingWinsAmongCaseTwins) {
  struct Case {
    const char* typed;  // the name as typed; the name itself is its upper-case form
    std::string wantOpened;
    std::string wantCreated;  // the file a create of the name empties
  };
  const std::vector<Case> cases = {
      {"", "Data/REport.txt", "Data/REport.txt"},  // no one typed it: byte order
      {"data\\rEPORT.TXT", "Data/rEPORT.TXT", "Data/rEPORT.TXT"},
      {"data\\report.txt", "Data/report.txt", "Data/report.txt"},
      {"Data\\Report.TXT", "Data/Report.TXT", "Data/Report.TXT"},
      // No entry spelled as typed: byte order.
      {"data\\RePoRt.TxT", "Data/REport.txt", "Data/REport.txt"},
      // A spelling of another length spells another name.
      {"data\\report.txtx", "Data/REport.txt", "Data/REport.txt"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"Data/Report.TXT", "Data/report.txt", "Data/rEPORT.TXT", "Data/REport.txt"})
      Put(name);
    platform::DosName name("DATA\\REPORT.TXT");
    name.typed = c.typed;
    platform::OpenResult opened = platform::OpenExistingFile(name, platform::kOpenReadOnly);
    ASSERT_EQ(opened.error, platform::kNoError) << c.typed;
    EXPECT_EQ(ReadAll(opened.file), c.wantOpened) << c.typed;
    EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
    platform::OpenResult created = platform::CreateFile(name, platform::FileHandle{});
    ASSERT_EQ(created.error, platform::kNoError) << c.typed;
    EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
    EXPECT_EQ(test_support::ReadFile(tree_.File(c.wantCreated)), "") << c.typed;
  }
}

// Then as the working directory's host path spells it: the folder the user
// is in, named from the root in upper case, is that folder, not its twin.
TEST_F(DosNames, WorkingDirectorysSpellingWinsAmongCaseTwins) {
  ASSERT_EQ(mkdir(tree_.File("Work").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(tree_.File("work").c_str(), 0755), 0);
  Put("Work/f.bin");
  Put("work/f.bin");
  const std::string upper = DosForm(tree_.Path()) + "\\WORK\\F.BIN";
  EXPECT_EQ(Opened(upper, platform::kOpenReadOnly), "Work/f.bin");  // byte order
  ASSERT_EQ(chdir(tree_.File("work").c_str()), 0);
  EXPECT_EQ(Opened(upper, platform::kOpenReadOnly), "work/f.bin");
  EXPECT_EQ(Opened("..\\WORK\\F.BIN", platform::kOpenReadOnly), "work/f.bin");
  // As typed comes first.
  platform::DosName typed("..\\WORK\\F.BIN");
  typed.typed = "..\\Work\\f.bin";
  platform::OpenResult opened = platform::OpenExistingFile(typed, platform::kOpenReadOnly);
  ASSERT_EQ(opened.error, platform::kNoError);
  EXPECT_EQ(ReadAll(opened.file), "Work/f.bin");
  EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
}

TEST_F(DosNames, HighCodesMatchThroughTheCountryCaseMap) {
  Put("\x8E"
      "ber.txt");
  std::uint8_t caseMap[128];
  std::uint8_t weights[256];
  for (int i = 0; i < 128; ++i) caseMap[i] = static_cast<std::uint8_t>(128 + i);
  for (int i = 0; i < 256; ++i) weights[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Opened("\x84"
                   "BER.TXT",
                   platform::kOpenReadOnly),
            "error 2");
  caseMap[0x84 - 128] = 0x8E;
  platform::UseCountryData({5, 0}, caseMap, weights);
  EXPECT_EQ(Opened("\x84"
                   "BER.TXT",
                   platform::kOpenReadOnly),
            "\x8E"
            "ber.txt");
  platform::UseLocaleCountryData();
}

TEST_F(DosNames, OpenModeSettingStartsAtReadWrite) {
  EXPECT_EQ(platform::FileOpenMode(), platform::kOpenReadWrite);
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  EXPECT_EQ(platform::FileOpenMode(), platform::kOpenReadOnly);
  platform::SetFileOpenMode(platform::kOpenReadWrite);
}

// No write bit at all is the DOS read-only attribute: refused for read and
// write and for a create over it, also for the superuser (tests run as root).
TEST_F(DosNames, ReadOnlyFilesAreNeverWritten) {
  ASSERT_EQ(chmod(tree_.File("plain.bin").c_str(), 0444), 0);
  EXPECT_EQ(Opened("PLAIN.BIN", platform::kOpenReadOnly), "plain.bin");
  EXPECT_EQ(Opened("PLAIN.BIN", platform::kOpenReadWrite), "error 5");
  platform::OpenResult created = platform::CreateFile("PLAIN.BIN");
  EXPECT_EQ(created.error, platform::kAccessDenied);
  EXPECT_EQ(test_support::ReadFile(tree_.File("plain.bin")), "plain.bin");

  // One write bit is enough to be writable.
  ASSERT_EQ(chmod(tree_.File("plain.bin").c_str(), 0400 | 0020), 0);
  EXPECT_EQ(Opened("PLAIN.BIN", platform::kOpenReadWrite), geteuid() == 0 ? "plain.bin" : "error 5");
}

TEST_F(DosNames, CreateWritesNewNamesInLowerCase) {
  platform::OpenResult created = platform::CreateFile("DATA\\NewFile.TXT");
  ASSERT_EQ(created.error, platform::kNoError);
  EXPECT_EQ(platform::WriteFile(created.file, "new", 3).error, platform::kNoError);
  EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
  EXPECT_EQ(test_support::ReadFile(tree_.File("Data/newfile.txt")), "new");
  EXPECT_EQ(Opened("data\\newfile.txt", platform::kOpenReadOnly), "new");
}

TEST_F(DosNames, CreateEmptiesAnExistingMatchInPlace) {
  struct stat before;
  ASSERT_EQ(stat(tree_.File("Data/REport.txt").c_str(), &before), 0);
  platform::OpenResult created = platform::CreateFile("data\\REPORT.TXT");
  ASSERT_EQ(created.error, platform::kNoError);
  EXPECT_EQ(platform::WriteFile(created.file, "xy", 2).error, platform::kNoError);
  EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
  struct stat after;
  ASSERT_EQ(stat(tree_.File("Data/REport.txt").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(test_support::ReadFile(tree_.File("Data/REport.txt")), "xy");
  EXPECT_EQ(test_support::ReadFile(tree_.File("Data/Report.TXT")), "Data/Report.TXT");
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(tree_.File("Data"))) ++entries;
  EXPECT_EQ(entries, 5u);  // no new file beside the match
}

// A file that appears between the lookup and the create is an existing
// file: a read-only one is refused (also for the superuser), a writable one
// emptied in place; neither is replaced.
TEST_F(DosNames, CreateTakesAFileThatAppearedSinceTheLookupAsExisting) {
  struct Case {
    const char* name;
    const char* hostName;
    mode_t mode;
    DosError want;
    const char* contentAfter;
  };
  const Case cases[] = {
      {"RACE.TXT", "race.txt", 0444, platform::kAccessDenied, "appeared"},
      {"LATE.TXT", "late.txt", 0644, platform::kNoError, "new"},
  };
  for (const Case& c : cases) {
    platform::ResolvedName resolved = platform::ResolveName(c.name);
    ASSERT_EQ(resolved.error, platform::kNoError) << c.name;
    ASSERT_FALSE(resolved.exists) << c.name;
    test_support::WriteFile(tree_.File(c.hostName), "appeared");
    ASSERT_EQ(chmod(tree_.File(c.hostName).c_str(), c.mode), 0);
    struct stat before;
    ASSERT_EQ(stat(tree_.File(c.hostName).c_str(), &before), 0);
    platform::OpenResult created = platform::CreateResolvedFile(resolved);
    EXPECT_EQ(created.error, c.want) << c.name;
    if (created.error == platform::kNoError) {
      EXPECT_EQ(platform::WriteFile(created.file, "new", 3).error, platform::kNoError);
      EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
    }
    EXPECT_EQ(test_support::ReadFile(tree_.File(c.hostName)), c.contentAfter) << c.name;
    struct stat after;
    ASSERT_EQ(stat(tree_.File(c.hostName).c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << c.name;
  }
}

// A link to nothing found under the name: the file it names is made.
TEST_F(DosNames, CreateThroughALinkToNothingMakesItsTarget) {
  ASSERT_EQ(symlink("target.txt", tree_.File("link.txt").c_str()), 0);
  platform::OpenResult created = platform::CreateFile("LINK.TXT");
  ASSERT_EQ(created.error, platform::kNoError);
  EXPECT_EQ(platform::WriteFile(created.file, "via link", 8).error, platform::kNoError);
  EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
  EXPECT_EQ(test_support::ReadFile(tree_.File("target.txt")), "via link");
}

TEST_F(DosNames, CreateFailures) {
  struct Case {
    const char* name;
    DosError want;
  };
  const Case cases[] = {
      {"NOWHERE\\X.TXT", platform::kPathNotFound}, {"plain.bin\\X.TXT", platform::kPathNotFound},
      {"E:\\X.TXT", platform::kPathNotFound},      {"DATA", platform::kAccessDenied},
      {"DATA\\SUB\\", platform::kAccessDenied},
  };
  for (const Case& c : cases) {
    platform::OpenResult created = platform::CreateFile(c.name);
    EXPECT_EQ(created.error, c.want) << "name: " << c.name;
    if (created.error == platform::kNoError) platform::CloseFile(created.file);
  }
}

// A name that cannot be resolved carries the host's own reason, so its line
// in words says what the host says: a link loop is no denied access.
TEST_F(DosNames, ResolutionFailuresCarryTheirOwnReason) {
  ASSERT_EQ(symlink("loop", tree_.File("loop").c_str()), 0);
  struct Case {
    const char* dosName;
    const char* hostPath;  // the name as a converted host path; nullptr: a DOS name
    int want;
  };
  const Case cases[] = {
      {"NOWHERE\\X.TXT", nullptr, ENOENT}, {"plain.bin\\X.TXT", nullptr, ENOTDIR},
      {"E:\\X.TXT", nullptr, ENOENT},      {".\\loop\\x", "./loop/x", ELOOP},
      {"nowhere\\x", "nowhere/x", ENOENT}, {"plain.bin\\x", "plain.bin/x", ENOTDIR},
  };
  for (const Case& c : cases) {
    platform::DosName name(c.dosName);
    if (c.hostPath != nullptr) name.hostPath = c.hostPath;
    platform::ResolvedName resolved = platform::ResolveName(name);
    EXPECT_NE(resolved.error, platform::kNoError) << c.dosName;
    EXPECT_EQ(resolved.hostError, c.want) << c.dosName << ": " << std::strerror(resolved.hostError);
    platform::OpenResult created = platform::CreateFile(name, platform::FileHandle{});
    EXPECT_EQ(created.hostError, c.want) << c.dosName;
  }
}

TEST_F(DosNames, SameHostFileSeesThroughSpellings) {
  EXPECT_TRUE(platform::SameHostFile("plain.bin", DosForm(tree_.Path()) + "\\PLAIN.BIN"));
  EXPECT_TRUE(platform::SameHostFile("DATA\\SUB\\..\\REPORT.TXT", "data/REport.txt"));
  EXPECT_FALSE(platform::SameHostFile("DATA\\REPORT.TXT", "DATA\\report.txt"));
  EXPECT_FALSE(platform::SameHostFile("missing.bin", "missing.bin"));
  ASSERT_EQ(link(tree_.File("plain.bin").c_str(), tree_.File("Data/hard.bin").c_str()), 0);
  EXPECT_TRUE(platform::SameHostFile("PLAIN.BIN", "DATA\\HARD.BIN"));
}

TEST(DeepNames, RelativeNamesResolveUnderAFolderDeeperThanTheHostLimit) {
  DeepFolder deep;
  deep.Put("Deep.bin", "deep bytes");
  deep.Enter();
  const std::string parent = std::string(200, 'D');
  struct Case {
    std::string name;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"DEEP.BIN", "deep bytes"},
      {".\\deep.bin", "deep bytes"},
      {"..\\" + parent + "\\DEEP.BIN", "deep bytes"},
      {"missing.bin", "error 2"},
      {"..\\nowhere\\deep.bin", "error 3"},
  };
  for (const Case& c : cases) {
    platform::OpenResult opened = platform::OpenExistingFile(c.name, platform::kOpenReadOnly);
    std::string got = "error " + std::to_string(opened.error);
    if (opened.error == platform::kNoError) {
      got = ReadAll(opened.file);
      EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
    }
    EXPECT_EQ(got, c.want) << "name: " << c.name;
  }
  platform::OpenResult created = platform::CreateFile("NEW.TXT");
  ASSERT_EQ(created.error, platform::kNoError);
  EXPECT_EQ(platform::WriteFile(created.file, "new", 3).error, platform::kNoError);
  EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
  EXPECT_TRUE(platform::SameHostFile("new.txt", "..\\" + parent + "\\NEW.TXT"));
  EXPECT_FALSE(platform::SameHostFile("new.txt", "deep.bin"));
  deep.Leave();
}

TEST(ExpandPath, WritesTheFullDosPath) {
  test_support::TempDir tree;
  std::string saved = CurrentDirectory();
  ASSERT_EQ(mkdir(tree.File("work").c_str(), 0755), 0);
  ASSERT_EQ(chdir(tree.File("work").c_str()), 0);
  std::string work = DosForm(CurrentDirectory());
  std::string parent = DosForm(tree.Path());
  struct Case {
    std::string name;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", work + "\\"},
      {"x.bin", work + "\\X.BIN"},
      {"..\\data\\x.bin", parent + "\\DATA\\X.BIN"},
      {"./sub/../y", work + "\\Y"},
      {".", work},
      {"dir\\", work + "\\DIR\\"},
      {"c:x", work + "\\X"},
      {"C:", work + "\\"},
      {"\\etc\\hostname", "C:\\ETC\\HOSTNAME"},
      {"/etc/./passwd", "C:\\ETC\\PASSWD"},
      {"C:\\", "C:\\"},
      {"\\", "C:\\"},
      {"\\..\\..", "C:\\"},
      {"C:\\..\\..\\a", "C:\\A"},
      {"d:x.bin", "D:\\X.BIN"},
      {"d:", "D:\\"},
      {"D:..\\x", "D:\\X"},
      {"\\caf\xE9", "C:\\CAF\xE9"},                                  // only a..z are upper-cased
      {"\\e\x1B]0;x\x07\\f\x7F\x01\x1F ", "C:\\E?]0;X?\\F??? "},     // control codes
      {"\x1B:x", "?:\\X"},                                           // also as the drive
      {"\\" + std::string(80, 'a'), "C:\\" + std::string(80, 'A')},  // the whole name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expanded(c.name), c.want) << "name: " << c.name;
  }
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST(ExpandPath, WritesTheWholePathUnderAFolderDeeperThanTheHostLimit) {
  DeepFolder deep;
  deep.Enter();
  EXPECT_EQ(Expanded("x.bin"), DosForm(deep.Path()) + "\\X.BIN");
  EXPECT_EQ(Expanded(""), DosForm(deep.Path()) + "\\");
  EXPECT_EQ(Expanded("..\\y"), DosForm(deep.Path().substr(0, deep.Path().rfind('/'))) + "\\Y");
  deep.Leave();
}

// A deleted working directory has no path; the header shows the one it had.
TEST(ExpandPath, DeletedCurrentDirectoryIsShownByTheLastPathItHad) {
  test_support::TempDir tree;
  std::string saved = CurrentDirectory();
  const std::string gone = tree.File("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_EQ(Expanded(""), DosForm(gone) + "\\");
  EXPECT_EQ(Expanded("x.bin"), DosForm(gone) + "\\X.BIN");
  EXPECT_EQ(Expanded("..\\x.bin"), DosForm(tree.Path()) + "\\X.BIN");
  // Names in it are simply not there.
  EXPECT_EQ(platform::OpenExistingFile("x.bin", platform::kOpenReadOnly).error, platform::kFileNotFound);
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST(ExpandPath, RootIsTheDriveAlone) {
  std::string saved = CurrentDirectory();
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(Expanded(""), "C:\\");
  EXPECT_EQ(Expanded(".."), "C:\\");
  EXPECT_EQ(Expanded("etc"), "C:\\ETC");
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

}  // namespace

// --- Names as the command line hands them over -----------------------------

// A name from a host path converted on the command line: its DOS text, as
// typed, and the host path.
platform::DosName HostName(const std::string& hostPath) {
  std::string dos = hostPath;
  for (char& c : dos) c = c == '/' ? '\\' : c == '\\' ? '?' : c;
  platform::DosName name;
  name.typed = dos;
  for (char& c : dos)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  name.text = dos;
  name.hostPath = hostPath;
  return name;
}

// A DOS name as typed; its text is the upper-case form.
platform::DosName TypedName(const std::string& typed) {
  std::string upper = typed;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  platform::DosName name(upper);
  name.typed = typed;
  return name;
}

// What an open gives: the bytes read back, or "error N".
std::string OpenedBytes(platform::DosName name) {
  platform::OpenResult opened = platform::OpenExistingFile(name, platform::kOpenReadOnly);
  if (opened.error != platform::kNoError) return "error " + std::to_string(opened.error);
  std::string bytes = ReadAll(opened.file);
  EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
  return bytes;
}

// What a create writes "new" into: nothing but the bytes, or "error N".
std::string Created(const platform::DosName& name) {
  platform::OpenResult created = platform::CreateFile(name, platform::FileHandle{});
  if (created.error != platform::kNoError) return "error " + std::to_string(created.error);
  EXPECT_EQ(platform::WriteFile(created.file, "new", 3).error, platform::kNoError);
  EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
  return "created";
}

class HostNames : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentDirectory();
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_.c_str()), 0); }
  std::string File(const std::string& name) const { return tree_.File(name); }

  test_support::TempDir tree_;
  std::string saved_;
};

// A host path is the file the host reaches by it: through links and "..",
// with a '\' or a "c:" in a host name, in the host's own spelling; never a
// case-blind match of its DOS form.
TEST_F(HostNames, AHostPathIsTheHostsOwnFile) {
  std::filesystem::create_directories(File("real/sub"));
  std::filesystem::create_symlink("real/sub", File("link"));
  test_support::WriteFile(File("real/notes.txt"), "real");
  test_support::WriteFile(File("notes.txt"), "other");
  test_support::WriteFile(File("a\\b"), "backslash");
  std::filesystem::create_directories(File("a"));
  test_support::WriteFile(File("a/b"), "folder a");
  std::filesystem::create_directories(File("c:" + tree_.Path()));
  test_support::WriteFile(File("c:" + tree_.Path() + "/f.txt"), "local c:");
  test_support::WriteFile(File("f.txt"), "absolute");
  test_support::WriteFile(File("DATA.BIN"), "upper");
  std::filesystem::create_directories(File("sub"));
  test_support::WriteFile(File("sub/data.bin"), "lower");
  struct Case {
    std::string hostPath;
    std::string want;
  };
  const Case cases[] = {
      {"link/../notes.txt", "real"},
      {"./a\\b", "backslash"},
      {"a/b", "folder a"},
      {"c:" + tree_.Path() + "/f.txt", "local c:"},
      {"./dAta.bin", "error 2"},  // beside DATA.BIN: a name of its own
      {"./DATA.BIN", "upper"},
      {"sub/DATA.BIN", "error 2"},  // beside sub/data.bin only, as cat says
      {"nowhere/x.bin", "error 3"},
      {"notes.txt/x", "error 3"},
      {"sub", "error 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenedBytes(HostName(c.hostPath)), c.want) << c.hostPath;

  // Created and emptied exactly where the host path leads.
  EXPECT_EQ(Created(HostName("link/../notes.txt")), "created");
  EXPECT_EQ(test_support::ReadFile(File("real/notes.txt")), "new");
  EXPECT_EQ(test_support::ReadFile(File("notes.txt")), "other");
  EXPECT_EQ(Created(HostName("./a\\b")), "created");
  EXPECT_EQ(test_support::ReadFile(File("a\\b")), "new");
  EXPECT_EQ(test_support::ReadFile(File("a/b")), "folder a");
  EXPECT_EQ(Created(HostName("c:" + tree_.Path() + "/f.txt")), "created");
  EXPECT_EQ(test_support::ReadFile(File("f.txt")), "absolute");
  EXPECT_EQ(Created(HostName("./dAta.bin")), "created");
  EXPECT_EQ(test_support::ReadFile(File("dAta.bin")), "new");
  EXPECT_EQ(test_support::ReadFile(File("DATA.BIN")), "upper");
  EXPECT_EQ(Created(HostName("sub/Report.TXT")), "created");  // exactly as typed
  EXPECT_EQ(test_support::ReadFile(File("sub/Report.TXT")), "new");
  EXPECT_EQ(Created(HostName("nowhere/x.bin")), "error 3");

  // The output-is-the-input test sees the same files.
  EXPECT_TRUE(platform::SameHostFile(HostName("real/notes.txt"), HostName("link/../notes.txt")));
  EXPECT_FALSE(platform::SameHostFile(HostName("notes.txt/"), HostName("link/../notes.txt")));
  EXPECT_FALSE(platform::SameHostFile(HostName("./notes.txt"), HostName("link/../notes.txt")));
  EXPECT_TRUE(platform::SameHostFile(HostName("sub/data.bin"), TypedName("SUB\\DATA.BIN")));
  EXPECT_FALSE(platform::SameHostFile(HostName("./dAta.bin"), HostName("./DATA.BIN")));
}

// The header of a host path: the real path of its folder as the host
// resolves it, then the last component as typed, the DOS way.
TEST_F(HostNames, HeaderOfAHostPathIsBuiltFromTheHostPath) {
  std::filesystem::create_directories(File("real/sub"));
  std::filesystem::create_symlink("real/sub", File("link"));
  test_support::WriteFile(File("real/notes.txt"), "real");
  std::string top = DosForm(tree_.Path());
  struct Case {
    std::string hostPath;
    std::string want;
  };
  const Case cases[] = {
      {"link/../notes.txt", top + "\\REAL\\NOTES.TXT"},
      {"./a\\b", top + "\\A?B"},
      {"a/b", top + "\\A\\B"},
      {"real/new.txt", top + "\\REAL\\NEW.TXT"},
      {tree_.Path() + "/link/x\x1b.bin", top + "\\REAL\\SUB\\X?.BIN"},
  };
  std::filesystem::create_directories(File("a"));
  for (const Case& c : cases) EXPECT_EQ(Expanded(HostName(c.hostPath)), c.want) << c.hostPath;
  // A DOS name stays textual.
  EXPECT_EQ(Expanded(TypedName("link\\..\\notes.txt")), top + "\\NOTES.TXT");
}

// A host path's header never falls back to its text: when the real folder
// cannot be opened or read back, the failure comes back (no descriptor
// left is 4) and nothing is written; a DOS name, textual, needs no open.
TEST_F(HostNames, HeaderOfAHostPathWhoseFolderCannotBeReadIsAFailure) {
  std::filesystem::create_directories(File("real/sub"));
  std::filesystem::create_symlink("real/sub", File("link"));
  test_support::WriteFile(File("real/notes.txt"), "real");
  using faults::Call;
  using faults::Effect;
  using faults::Role;
  struct Case {
    const char* name;
    faults::Fault fault;
    std::string want;
  };
  const Case cases[] = {
      {"no descriptor left", {Call::Open, Role::Any, 0, Effect::Fail, EMFILE}, "error 4"},
      {"none in the system", {Call::Open, Role::Any, 0, Effect::Fail, ENFILE}, "error 4"},
      {"no memory", {Call::Open, Role::Any, 0, Effect::Fail, ENOMEM}, "error 8"},
      {"the folder gone", {Call::Open, Role::Any, 0, Effect::Fail, ENOENT}, "error 3"},
      {"no path read back", {Call::ReadLink, Role::Any, 0, Effect::Fail, EIO}, "error 5"},
  };
  for (const Case& c : cases) {
    std::string host;
    std::string dos;
    platform::HostResult result;
    std::size_t written = 0;
    {
      faults::Installed installed({c.fault});
      host = Expanded(HostName("link/../notes.txt"));
      result = platform::ExpandPath(HostName("link/../notes.txt"), expandedPath);
      written = expandedPath.length;
      dos = Expanded(TypedName("link\\..\\notes.txt"));
    }
    EXPECT_EQ(host, c.want) << c.name;
    EXPECT_EQ(result.hostError, c.fault.error) << c.name;
    EXPECT_EQ(written, 0u) << c.name;
    EXPECT_EQ(dos, DosForm(tree_.Path()) + "\\NOTES.TXT") << c.name;
  }
}

// A new file is named by the component as typed with only A..Z lowered:
// letters above 127 stay as typed, whatever the country's case map.
TEST_F(HostNames, NewNamesLowerOnlyTheLettersAToZ) {
  std::uint8_t caseMap[128];
  std::uint8_t weights[256];
  for (int i = 0; i < 256; ++i) weights[i] = static_cast<std::uint8_t>(i);
  for (int code = 128; code < 256; ++code) {
    bool lower = code >= 0xE0 && code <= 0xFE && code != 0xF7;
    caseMap[code - 128] = static_cast<std::uint8_t>(lower ? code - 0x20 : code);
  }
  platform::UseCountryData({5, 0}, caseMap, weights);
  struct Case {
    std::string typed;
    std::string text;  // as the parser upper-cases it
    std::string made;
  };
  const Case cases[] = {
      {"\xe4rger.txt", "\xc4RGER.TXT", "\xe4rger.txt"},
      {"M\xfcller.TXT", "M\xdcLLER.TXT", "m\xfcller.txt"},
      {"",
       "\xc4"
       "BC.TXT",
       "\xc4"
       "bc.txt"},  // no one typed it: as it stands
  };
  for (const Case& c : cases) {
    platform::DosName name(c.text);
    name.typed = c.typed;
    EXPECT_EQ(Created(name), "created") << c.made;
    EXPECT_EQ(test_support::ReadFile(File(c.made)), "new") << c.made;
  }
  platform::UseLocaleCountryData();
}

// In a shared folder (sticky, writable by all: /tmp) a name matches only
// its spelling as typed, so a case twin planted there by someone else is
// never written or entered; a new file is made exactly as typed, and one
// planted between the lookup and the create is refused.
TEST_F(HostNames, InASharedFolderOnlyTheTypedSpellingCounts) {
  ASSERT_EQ(mkdir(File("x").c_str(), 0755), 0);
  ASSERT_EQ(chmod(File("x").c_str(), 01777), 0);
  test_support::WriteFile(File("x/REPORT.TXT"), "planted");
  ASSERT_EQ(mkdir(File("x/proj").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(File("x/PROJ").c_str(), 0755), 0);
  test_support::WriteFile(File("x/proj/mine.txt"), "mine");
  test_support::WriteFile(File("x/PROJ/mine.txt"), "planted");

  EXPECT_EQ(OpenedBytes(TypedName("x\\report.txt")), "error 2");
  EXPECT_EQ(OpenedBytes(TypedName("x\\REPORT.TXT")), "planted");
  EXPECT_EQ(OpenedBytes(TypedName("x\\proj\\mine.txt")), "mine");
  EXPECT_EQ(OpenedBytes(TypedName("x\\Proj\\mine.txt")), "error 3");
  // Nothing typed: as the name spells it.
  EXPECT_EQ(OpenedBytes(platform::DosName("x\\proj\\mine.txt")), "mine");
  EXPECT_EQ(OpenedBytes(platform::DosName("x\\Proj\\mine.txt")), "error 3");

  EXPECT_EQ(Created(TypedName("x\\report.txt")), "created");
  EXPECT_EQ(test_support::ReadFile(File("x/report.txt")), "new");
  EXPECT_EQ(test_support::ReadFile(File("x/REPORT.TXT")), "planted");
  EXPECT_EQ(Created(TypedName("x\\New.Txt")), "created");  // exactly as typed
  EXPECT_EQ(test_support::ReadFile(File("x/New.Txt")), "new");
  EXPECT_EQ(Created(TypedName("x\\Proj\\mine.txt")), "error 3");
  EXPECT_EQ(test_support::ReadFile(File("x/PROJ/mine.txt")), "planted");

  // Planted between the lookup and the exclusive create.
  platform::ResolvedName resolved = platform::ResolveName(TypedName("x\\late.txt"));
  ASSERT_EQ(resolved.error, platform::kNoError);
  ASSERT_FALSE(resolved.exists);
  test_support::WriteFile(File("x/late.txt"), "planted");
  EXPECT_EQ(platform::CreateResolvedFile(resolved).error, platform::kAccessDenied);
  EXPECT_EQ(test_support::ReadFile(File("x/late.txt")), "planted");

  // A folder that is sticky but not writable by others is no shared one.
  ASSERT_EQ(chmod(File("x").c_str(), 01755), 0);
  EXPECT_EQ(OpenedBytes(TypedName("x\\report.txt")), "new");
  EXPECT_EQ(OpenedBytes(TypedName("x\\Proj\\mine.txt")), "planted");  // byte order: PROJ
}

namespace {

// What the race below plants, and where: a file or a link to another file
// appears under the name the moment the exclusive create is asked for it.
struct Planting {
  std::string name;                  // the entry's name, as the create asks for it
  std::string path;                  // the entry's host path
  const char* linkTarget = nullptr;  // nullptr: a regular file
};
Planting planting;

int PlantingOpenAt(int directory, const char* path, int flags, mode_t mode) {
  std::string_view asked = path;
  if ((flags & O_EXCL) != 0 && (asked == planting.name || asked.ends_with("/" + planting.name))) {
    if (planting.linkTarget != nullptr) {
      EXPECT_EQ(symlink(planting.linkTarget, planting.path.c_str()), 0);
    } else {
      test_support::WriteFile(planting.path, "planted");
    }
  }
  return openat(directory, path, flags, mode);
}

}  // namespace

// In a shared folder a file or a link that appears between the lookup and
// the exclusive create is refused (5, Permission denied) for every
// spelling, DOS name and host path alike: never reopened, never followed.
TEST_F(HostNames, InASharedFolderWhatAppearsBeforeTheCreateIsRefused) {
  ASSERT_EQ(mkdir(File("x").c_str(), 0755), 0);
  ASSERT_EQ(chmod(File("x").c_str(), 01777), 0);
  test_support::WriteFile(File("private.txt"), "private");
  struct Case {
    const char* spelling;
    platform::DosName name;
    const char* linkTarget;
  };
  const Case cases[] = {
      {"DOS name, a link", TypedName("x\\late.txt"), "../private.txt"},
      {"relative host path, a link", HostName("./x/late.txt"), "../private.txt"},
      {"absolute host path, a link", HostName(File("x/late.txt")), "../private.txt"},
      {"DOS name, a file", TypedName("x\\late.txt"), nullptr},
      {"relative host path, a file", HostName("x/late.txt"), nullptr},
      {"absolute host path, a file", HostName(File("x/late.txt")), nullptr},
  };
  platform::SystemCalls calls = platform::HostSystemCalls();
  calls.openat = PlantingOpenAt;
  for (const Case& c : cases) {
    planting = {"late.txt", File("x/late.txt"), c.linkTarget};
    platform::UseSystemCalls(&calls);
    platform::OpenResult created = platform::CreateFile(c.name, platform::FileHandle{});
    platform::UseSystemCalls(nullptr);
    EXPECT_EQ(created.error, platform::kAccessDenied) << c.spelling;
    EXPECT_EQ(created.hostError, EACCES) << c.spelling;
    if (created.error == platform::kNoError) platform::CloseFile(created.file);
    EXPECT_EQ(test_support::ReadFile(File("private.txt")), "private") << c.spelling;
    if (c.linkTarget == nullptr) {
      EXPECT_EQ(test_support::ReadFile(File("x/late.txt")), "planted") << c.spelling;
    }
    ASSERT_EQ(unlink(File("x/late.txt").c_str()), 0) << c.spelling;
  }
}

// An existing output is opened with O_CREAT, as a shell's '>' does, so the
// host's protection of shared folders (fs.protected_regular) applies to it.
TEST_F(HostNames, AnExistingOutputIsOpenedAsTheShellOpensIt) {
  test_support::WriteFile(File("out.txt"), "old");
  ASSERT_EQ(chmod(File("out.txt").c_str(), 0600), 0);
  EXPECT_EQ(Created(TypedName("out.txt")), "created");
  EXPECT_EQ(test_support::ReadFile(File("out.txt")), "new");
}

// The output-is-the-input test once more, on the open files: a file swapped
// in under the output's name after the names were compared is never
// emptied. Only a regular file or block device counts.
TEST_F(HostNames, TheOpenInputIsNeverEmptied) {
  test_support::WriteFile(File("in.bin"), "input");
  platform::OpenResult input = platform::OpenExistingFile("IN.BIN", platform::kOpenReadOnly);
  ASSERT_EQ(input.error, platform::kNoError);
  // The output's name now reaches the input (a link put in its place).
  ASSERT_EQ(symlink("in.bin", File("out.txt").c_str()), 0);
  EXPECT_EQ(platform::CreateFile(TypedName("out.txt"), input.file).rule, platform::DosRule::OutputIsTheInput);
  EXPECT_EQ(platform::CreateFile(HostName("./out.txt"), input.file).rule,
            platform::DosRule::OutputIsTheInput);
  EXPECT_EQ(test_support::ReadFile(File("in.bin")), "input");
  EXPECT_EQ(platform::CloseFile(input.file).error, platform::kNoError);

  platform::OpenResult null =
      platform::OpenExistingFile(HostName("/dev/null").text.View(), platform::kOpenReadOnly);
  ASSERT_EQ(null.error, platform::kNoError);
  platform::OpenResult output = platform::CreateFile(HostName("/dev/null"), null.file);
  EXPECT_EQ(output.error, platform::kNoError);
  if (output.error == platform::kNoError) platform::CloseFile(output.file);
  platform::CloseFile(null.file);
  EXPECT_FALSE(platform::SameHostFile(HostName("/dev/null"), HostName("/dev/null")));
  EXPECT_FALSE(platform::SameHostFile("C:\\DEV\\NULL", "C:\\DEV\\NULL"));
  EXPECT_TRUE(platform::SameHostFile("IN.BIN", "in.bin"));
}

// A folder whose listing the host refuses (a drop folder, mode 733, for
// anyone but its owner) has only the entries its spellings name: a missing
// one is missing, or a new file, never an access error. The listing's
// refusal comes from a table of system calls here (the tests run as root).
int RefusedListings(int directory, const char* path, int flags, mode_t mode) {
  std::string_view name = path;
  if ((flags & O_DIRECTORY) != 0 && (name == "drop" || name.ends_with("/drop"))) {
    errno = EACCES;
    return -1;
  }
  return openat(directory, path, flags, mode);
}

TEST_F(HostNames, AFolderThatCannotBeListedHasOnlyTheNamesAsked) {
  ASSERT_EQ(mkdir(File("drop").c_str(), 0733), 0);
  test_support::WriteFile(File("drop/there.txt"), "there");
  platform::SystemCalls calls = platform::HostSystemCalls();
  calls.openat = RefusedListings;
  platform::UseSystemCalls(&calls);
  std::string created = Created(TypedName("drop\\dump.txt"));
  std::string asTyped = OpenedBytes(TypedName("drop\\there.txt"));
  std::string otherCase = OpenedBytes(TypedName("drop\\THERE.TXT"));
  std::string inside = OpenedBytes(TypedName("drop\\nothere.txt"));
  platform::UseSystemCalls(nullptr);
  EXPECT_EQ(created, "created");
  EXPECT_EQ(test_support::ReadFile(File("drop/dump.txt")), "new");
  EXPECT_EQ(asTyped, "there");
  EXPECT_EQ(otherCase, "error 2");
  EXPECT_EQ(inside, "error 2");
}

// A name whose links pass through /dev/fd/N or /proc/self/fd/N for a
// standard descriptor closed at start is that closed descriptor (6), never
// the /dev/null put in its place. (In a child: the state is the process's.)
TEST(ClosedStandardDescriptors, NamesThroughThemAreInvalidHandles) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::StandardDescriptorClosedAtStart(1);
    int failures = 0;
    auto expect = [&failures](DosError got, DosError want) {
      if (got != want) ++failures;
    };
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/1";
    for (std::string path : {std::string("/dev/stdout"), std::string("/dev/fd/1"),
                             std::string("/proc/self/fd/1"), own, std::string("/proc/thread-self/fd/1")}) {
      expect(platform::CreateFile(HostName(path), platform::FileHandle{}).error, platform::kInvalidHandle);
      platform::DosName name = HostName(path);
      expect(platform::OpenExistingFile(name, platform::kOpenReadOnly).error, platform::kInvalidHandle);
    }
    expect(platform::CreateFile("C:\\DEV\\STDOUT").error, platform::kInvalidHandle);
    // Other names stay what they are.
    platform::OpenResult null = platform::CreateFile("C:\\DEV\\NULL");
    expect(null.error, platform::kNoError);
    platform::OpenResult input = platform::OpenExistingFile("C:\\DEV\\STDIN", platform::kOpenReadOnly);
    expect(input.error, platform::kNoError);
    _exit(failures);
  }
  EXPECT_EQ(test_support::ExitStatusOf(test_support::WaitForChild(child)), 0);
}
