// DOS names on the host file system: case-blind lookup, drives, separators,
// errors, creating, the read-only rule and full path expansion.
#include "platform/dos_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/country.h"
#include "platform/files.h"
#include "test_support.h"

namespace {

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
      {"data\\report.txt", "Data/report.txt"},    // exact spelling wins
      {"DATA\\rEPORT.TXT", "Data/rEPORT.TXT"},    // exact spelling wins
      {"DATA\\REPORT.TXT", "Data/REport.txt"},    // first in byte order
      {"data/Report.txt", "Data/REport.txt"},     // '/' as separator, byte order
      {"PLAIN.BIN", "plain.bin"},
      {".\\data\\.\\sub\\DEEP.BIN", "Data/Sub/deep.bin"},
      {"data\\sub\\..\\..\\plain.bin", "plain.bin"},
      {"DATA\\\\SUB\\DEEP.BIN", "Data/Sub/deep.bin"},  // an empty component is passed over
      {absolute + "\\PLAIN.BIN", "plain.bin"},
      {"c" + absolute.substr(1) + "/data/sub/deep.bin", "Data/Sub/deep.bin"},
      {"C:PLAIN.BIN", "plain.bin"},
      {"\\..\\..\\" + absolute.substr(3) + "\\plain.bin", "plain.bin"},  // '..' at the root stays there
      {name79 + "IGNORED", "error 2"},                                    // the whole name counts
      {std::string(80, 'M'), std::string(80, 'm')},
      {std::string(255, 'K'), std::string(255, 'k')},                     // the longest name
      {".\\" + std::string(255, 'K'), "error 3"},                         // longer: refused, not cut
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
// entries of its upper-case form, first as typed in the command-line word
// the name came from.
TEST_F(DosNames, TypedSpellingWinsAmongCaseTwins) {
  struct Case {
    const char* commandLine;
    std::string name;
    std::string wantOpened;
    std::string wantCreated;  // the file a create of the name empties
  };
  const std::vector<Case> cases = {
      {"", "DATA\\REPORT.TXT", "Data/REport.txt", "Data/REport.txt"},  // byte order
      {"data\\rEPORT.TXT out.txt", "DATA\\REPORT.TXT", "Data/rEPORT.TXT", "Data/rEPORT.TXT"},
      {"/N:5 data\\report.txt/N:30", "DATA\\REPORT.TXT", "Data/report.txt", "Data/report.txt"},
      {"Data\\Report.TXT", "DATA\\REPORT.TXT", "Data/Report.TXT", "Data/Report.TXT"},
      // No entry spelled as typed: byte order.
      {"data\\RePoRt.TxT", "DATA\\REPORT.TXT", "Data/REport.txt", "Data/REport.txt"},
      // Two words spell the name: an open takes the first, a create the last.
      {"data\\report.txt Data\\Report.TXT", "DATA\\REPORT.TXT", "Data/report.txt", "Data/Report.TXT"},
      // A word that upper-cases to another name does not count.
      {"data\\report.txtx", "DATA\\REPORT.TXT", "Data/REport.txt", "Data/REport.txt"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"Data/Report.TXT", "Data/report.txt", "Data/rEPORT.TXT", "Data/REport.txt"}) Put(name);
    platform::UseCommandLine(c.commandLine);
    EXPECT_EQ(Opened(c.name, platform::kOpenReadOnly), c.wantOpened) << c.commandLine;
    platform::OpenResult created = platform::CreateFile(c.name);
    ASSERT_EQ(created.error, platform::kNoError) << c.commandLine;
    EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
    EXPECT_EQ(test_support::ReadFile(tree_.File(c.wantCreated)), "") << c.commandLine;
  }
  platform::UseCommandLine("");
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
  platform::UseCommandLine("..\\Work\\f.bin");
  EXPECT_EQ(Opened("..\\WORK\\F.BIN", platform::kOpenReadOnly), "Work/f.bin");
  platform::UseCommandLine("");
}

TEST_F(DosNames, HighCodesMatchThroughTheCountryCaseMap) {
  Put("\x8E" "ber.txt");
  std::uint8_t caseMap[128];
  std::uint8_t weights[256];
  for (int i = 0; i < 128; ++i) caseMap[i] = static_cast<std::uint8_t>(128 + i);
  for (int i = 0; i < 256; ++i) weights[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(Opened("\x84" "BER.TXT", platform::kOpenReadOnly), "error 2");
  caseMap[0x84 - 128] = 0x8E;
  platform::UseCountryData({5, 0}, caseMap, weights);
  EXPECT_EQ(Opened("\x84" "BER.TXT", platform::kOpenReadOnly), "\x8E" "ber.txt");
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
    platform::ResolvedName resolved;
    ASSERT_TRUE(platform::ResolveName(c.name, resolved)) << c.name;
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
      {"NOWHERE\\X.TXT", platform::kPathNotFound},
      {"plain.bin\\X.TXT", platform::kPathNotFound},
      {"E:\\X.TXT", platform::kPathNotFound},
      {"DATA", platform::kAccessDenied},
      {"DATA\\SUB\\", platform::kAccessDenied},
  };
  for (const Case& c : cases) {
    platform::OpenResult created = platform::CreateFile(c.name);
    EXPECT_EQ(created.error, c.want) << "name: " << c.name;
    if (created.error == platform::kNoError) platform::CloseFile(created.file);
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
      {"\\caf\xE9", "C:\\CAF\xE9"},  // only a..z are upper-cased
      {"\\e\x1B]0;x\x07\\f\x7F\x01\x1F ", "C:\\E?]0;X?\\F??? "},  // control codes
      {"\x1B:x", "?:\\X"},  // also as the drive
      {"\\" + std::string(80, 'a'), "C:\\" + std::string(80, 'A')},  // the whole name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ExpandPath(c.name).View(), c.want) << "name: " << c.name;
  }
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST(ExpandPath, WritesTheWholePathUnderAFolderDeeperThanTheHostLimit) {
  DeepFolder deep;
  deep.Enter();
  EXPECT_EQ(platform::ExpandPath("x.bin").View(), DosForm(deep.Path()) + "\\X.BIN");
  EXPECT_EQ(platform::ExpandPath("").View(), DosForm(deep.Path()) + "\\");
  EXPECT_EQ(platform::ExpandPath("..\\y").View(),
            DosForm(deep.Path().substr(0, deep.Path().rfind('/'))) + "\\Y");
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
  EXPECT_EQ(platform::ExpandPath("").View(), DosForm(gone) + "\\");
  EXPECT_EQ(platform::ExpandPath("x.bin").View(), DosForm(gone) + "\\X.BIN");
  EXPECT_EQ(platform::ExpandPath("..\\x.bin").View(), DosForm(tree.Path()) + "\\X.BIN");
  // Names in it are simply not there.
  EXPECT_EQ(platform::OpenExistingFile("x.bin", platform::kOpenReadOnly).error, platform::kFileNotFound);
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

TEST(ExpandPath, RootIsTheDriveAlone) {
  std::string saved = CurrentDirectory();
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_EQ(platform::ExpandPath("").View(), "C:\\");
  EXPECT_EQ(platform::ExpandPath("..").View(), "C:\\");
  EXPECT_EQ(platform::ExpandPath("etc").View(), "C:\\ETC");
  ASSERT_EQ(chdir(saved.c_str()), 0);
}

}  // namespace
