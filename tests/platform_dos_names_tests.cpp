// SPDX-License-Identifier: MIT
// DOS names on the host file system: case-blind lookup, drives, separators,
// the typed spelling among case twins, host paths as the command line hands
// them over, resolution failures, the same-file rule, the names of closed
// standard descriptors and full path expansion. (Opening and creating files
// by them: platform_files_tests.cpp.)
#include "platform/files/dos_names.h"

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

#include "names_fixtures.h"
#include "platform/base/system_calls.h"
#include "platform/files/files.h"
#include "platform/files/full_path.h"
#include "platform/files/standard_streams.h"
#include "platform/process/country.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

// The fixtures and the reads and creates the name tests share.
using namespace names_fixtures;
using platform::DosError;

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

// --- Names as the command line hands them over -----------------------------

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

}  // namespace
