// SPDX-License-Identifier: MIT
// The text-file reader of the help file: lines as DOS text ends them, the
// open read-only whatever the open mode, and the DOS errors of a missing
// file and of one that is no regular file.
#include "platform/files/text_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "line_end_cases.h"
#include "platform/files/files.h"
#include "test_support.h"

namespace {

// Reads a whole text file the way the help loader does.
std::vector<std::string> TextLines(const std::string& content, std::size_t capacity = 80) {
  test_support::TempDir folder;
  test_support::WriteFile(folder.File("text.hlp"), content);
  platform::TextFile text;
  std::vector<std::string> lines;
  if (platform::OpenTextFile(folder.DosPath() + "TEXT.HLP", text).error != platform::kNoError)
    return {"open failed"};
  platform::DosError error = platform::kNoError;
  char line[255];
  for (;;) {
    platform::TextEndResult end = platform::TextAtEnd(text);
    if (end.error != platform::kNoError) error = end.error;
    if (end.atEnd || lines.size() >= 1000) break;
    platform::TextLineResult read = platform::TextReadLine(text, line, capacity);
    if (read.error != platform::kNoError) error = read.error;
    lines.emplace_back(line, read.stored);
  }
  EXPECT_EQ(error, platform::kNoError);
  EXPECT_EQ(platform::CloseTextFile(text).error, platform::kNoError);
  return lines;
}

TEST(TextFile, LinesEndAsDosTextDoes) {
  for (const test_support::LineEndCase& c : test_support::LineEndCases()) {
    EXPECT_EQ(TextLines(c.bytes), c.lines) << "case: " << c.name;
  }
}

TEST(TextFile, OpensReadOnlyWhateverTheOpenMode) {
  test_support::TempDir folder;
  test_support::WriteFile(folder.File("ro.hlp"), "x");
  ASSERT_EQ(chmod(folder.File("ro.hlp").c_str(), 0444), 0);
  ASSERT_EQ(platform::FileOpenMode(), platform::kOpenReadWrite);
  platform::TextFile text;
  ASSERT_EQ(platform::OpenTextFile(folder.DosPath() + "RO.HLP", text).error, platform::kNoError);
  EXPECT_EQ(platform::CloseTextFile(text).error, platform::kNoError);
}

TEST(TextFile, MissingFileGivesTheDosError) {
  test_support::TempDir folder;
  platform::TextFile text;
  EXPECT_EQ(platform::OpenTextFile(folder.DosPath() + "NONE.HLP", text).error, platform::kFileNotFound);
  EXPECT_EQ(platform::OpenTextFile(folder.DosPath() + "NONE\\X.HLP", text).error, platform::kPathNotFound);
}

// Only a regular file is a text file: a folder, a FIFO and devices are
// refused like a folder is (5). The FIFO is held open for writing here, so
// that an open which does not refuse it finds a writer rather than waiting.
TEST(TextFile, NoRegularFileIsRefused) {
  test_support::TempDir folder;
  ASSERT_EQ(mkfifo(folder.File("fifo.hlp").c_str(), 0644), 0);
  int writer = open(folder.File("fifo.hlp").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(symlink("/dev/zero", folder.File("zero.hlp").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", folder.File("null.hlp").c_str()), 0);
  ASSERT_EQ(mkdir(folder.File("dir.hlp").c_str(), 0755), 0);
  test_support::WriteFile(folder.File("text.hlp"), "text");
  ASSERT_EQ(symlink(folder.File("text.hlp").c_str(), folder.File("link.hlp").c_str()), 0);
  struct Case {
    const char* name;
    platform::DosError want;
  };
  const Case cases[] = {
      {"FIFO.HLP", platform::kAccessDenied}, {"ZERO.HLP", platform::kAccessDenied},
      {"NULL.HLP", platform::kAccessDenied}, {"DIR.HLP", platform::kAccessDenied},
      {"TEXT.HLP", platform::kNoError},      {"LINK.HLP", platform::kNoError},
  };
  for (const Case& c : cases) {
    platform::TextFile text;
    EXPECT_EQ(platform::OpenTextFile(folder.DosPath() + c.name, text).error, c.want) << c.name;
    if (c.want == platform::kNoError) {
      EXPECT_EQ(platform::CloseTextFile(text).error, platform::kNoError) << c.name;
    }
  }
  close(writer);
}

}  // namespace
