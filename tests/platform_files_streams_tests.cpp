// SPDX-License-Identifier: MIT
// Reading files and streams: pipes with short writes, standard input and
// sizes. (The text-file reader of the help file: platform_text_lines_tests.)
#include "platform/files/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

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

}  // namespace
