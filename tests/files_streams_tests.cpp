// SPDX-License-Identifier: MIT
// Reading files and streams: pipes with short writes, standard input, sizes,
// and the text-file reader of the help file.
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "line_end_cases.h"
#include "platform/text_lines.h"
#include "test_support.h"

namespace {

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// A pipe whose writer delivers its bytes in small pieces, with pauses, so the
// reader sees short reads.
TEST(ReadFile, PipeIsReadUntilTheBlockIsFullOrTheStreamEnds) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::string sent = Pattern(5000);
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size(); at += 333) {
      std::size_t piece = sent.size() - at < 333 ? sent.size() - at : 333;
      EXPECT_EQ(write(ends[1], sent.data() + at, piece), static_cast<ssize_t>(piece));
      usleep(1000);
    }
    close(ends[1]);
  });
  platform::FileHandle file{ends[0], false};
  std::vector<char> block(4096);
  platform::ReadResult first = platform::ReadFile(file, block.data(), block.size());
  EXPECT_EQ(first.error, platform::kNoError);
  ASSERT_EQ(first.bytes, 4096);
  EXPECT_EQ(std::string(block.data(), 4096), sent.substr(0, 4096));
  platform::ReadResult second = platform::ReadFile(file, block.data(), block.size());
  ASSERT_EQ(second.bytes, 5000 - 4096);
  EXPECT_EQ(std::string(block.data(), 5000 - 4096), sent.substr(4096));
  EXPECT_EQ(platform::ReadFile(file, block.data(), block.size()).bytes, 0);
  writer.join();
  close(ends[0]);
}

TEST(FileSize, PipeHasNoSizeKnownInAdvance) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  platform::SizeResult size = platform::FileSize(platform::FileHandle{ends[0], false});
  EXPECT_FALSE(size.known);
  EXPECT_EQ(size.error, platform::kNoError);
  close(ends[0]);
  close(ends[1]);
}

// Standard input replaced by a descriptor for one test.
class StandardInput : public ::testing::Test {
 protected:
  void Redirect(int descriptor) {
    saved_ = dup(0);
    ASSERT_EQ(dup2(descriptor, 0), 0);
    close(descriptor);
  }
  void TearDown() override {
    if (saved_ >= 0) {
      dup2(saved_, 0);
      close(saved_);
    }
  }
  test_support::TempDir folder_;
  int saved_ = -1;
};

TEST_F(StandardInput, RegularFileHasItsSizeAndIsNeverClosed) {
  test_support::WriteFile(folder_.File("in.bin"), "0123456789");
  Redirect(open(folder_.File("in.bin").c_str(), O_RDONLY));
  platform::OpenResult opened = platform::OpenExistingFile("", platform::kOpenReadWrite);
  ASSERT_EQ(opened.error, platform::kNoError);
  EXPECT_TRUE(opened.file.standardStream);
  EXPECT_EQ(opened.file.descriptor, 0);
  platform::SizeResult size = platform::FileSize(opened.file);
  EXPECT_TRUE(size.known);
  EXPECT_FALSE(size.terminal);
  EXPECT_EQ(size.size, 10);
  char bytes[16];
  EXPECT_EQ(platform::ReadFile(opened.file, bytes, 4).bytes, 4);
  // Handed over part read, it counts the bytes still to come; the position
  // stays where it was.
  EXPECT_EQ(platform::FileSize(opened.file).size, 6);
  EXPECT_EQ(platform::ReadFile(opened.file, bytes, sizeof bytes).bytes, 6);
  EXPECT_EQ(std::string(bytes, 6), "456789");
  EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

// Marked at the open, so that the byte source never reads it (shown by
// TerminalInput.IsEmptyAndNeverRead).
TEST_F(StandardInput, TerminalHasSizeZeroAndIsMarked) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  Redirect(terminal);
  platform::FileHandle file = platform::OpenExistingFile("", platform::kOpenReadOnly).file;
  platform::SizeResult size = platform::FileSize(file);
  EXPECT_TRUE(size.known);
  EXPECT_TRUE(size.terminal);
  EXPECT_EQ(size.size, 0);
  close(master);
}

TEST(FileSize, SizesAreSixtyFourBit) {
  test_support::TempDir folder;
  std::string path = folder.File("big.bin");
  int descriptor = open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(descriptor, 0);
  constexpr std::int64_t kSize = 5LL * 1024 * 1024 * 1024 + 3;  // sparse
  ASSERT_EQ(ftruncate(descriptor, kSize), 0);
  close(descriptor);
  platform::OpenResult opened = platform::OpenExistingFile(path, platform::kOpenReadOnly);
  ASSERT_EQ(opened.error, platform::kNoError);  // a host path reads as a DOS name from the root
  platform::SizeResult size = platform::FileSize(opened.file);
  EXPECT_TRUE(size.known);
  EXPECT_EQ(size.size, kSize);
  platform::CloseFile(opened.file);
}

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
