// SPDX-License-Identifier: MIT
// Opening and creating files by DOS name and host path: the open mode, the
// read-only rule, creates in lower case, over an existing match, through a
// link and in a shared folder, their failures, an existing output opened as
// the shell opens it and the open input never emptied.
#include "platform/files/files.h"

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
#include "platform/files/dos_names.h"
#include "platform/process/country.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

// The fixtures and the reads and creates the name tests share.
using namespace names_fixtures;
using platform::DosError;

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

}  // namespace
