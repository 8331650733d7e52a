// The output channel through the built program: a slow writer into a pipe
// sees the lines of each block it delivers before it writes the next.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_support.h"

namespace {

using test_support::RandomBytes;
using test_support::TempDir;

constexpr std::size_t kBlockSize = 20480;

// The dump behind its header: the time of the run and the input's name.
std::string Body(const std::string& dump) {
  std::size_t end = dump.find("\r\n");
  end = end == std::string::npos ? end : dump.find("\r\n", end + 2);
  return end == std::string::npos ? std::string() : dump.substr(end + 2);
}

// The writer delivers one block and waits. Before the program's read of the
// next block waits with it, the channel writes the lines it holds: the dump
// of the block's whole lines comes out, all of it (the buffer holds more
// than their last 64 KiB), and then the rest once the writer goes on.
TEST(CliChannel, ASlowWritersLinesComeOutBeforeItWritesTheRest) {
  TempDir folder;
  const std::string input = RandomBytes(2 * kBlockSize + 40, 6);
  test_support::WriteFile(folder.File("in.bin"), input);
  test_support::RunOptions reference;
  reference.workingDirectory = folder.Path();
  const std::string full = Body(test_support::RunBytelens({"in.bin", "/N:99999"}, reference).standardOutput);
  // A byte line and a name line for each whole line of the first block.
  std::size_t firstBlockLines = 2 * (kBlockSize / 15);
  std::size_t firstBlockDump = 0;
  for (std::size_t line = 0; line < firstBlockLines; ++line) firstBlockDump = full.find("\r\n", firstBlockDump) + 2;

  test_support::SpawnOptions options;
  options.workingDirectory = folder.Path();
  test_support::Child child = test_support::Spawn(BYTELENS_BINARY, {"/N:99999"}, options);
  ASSERT_EQ(write(child.input, input.data(), kBlockSize), static_cast<ssize_t>(kBlockSize));
  std::string dump;
  bool out = test_support::ReadUntil(child.output, dump, [&](const std::string& got) {
    return Body(got).size() >= firstBlockDump;
  });
  EXPECT_TRUE(out) << "only " << dump.size() << " bytes of the first block's dump came out";
  EXPECT_TRUE(Body(dump) == full.substr(0, firstBlockDump)) << "not the first block's whole lines";

  const std::string rest = input.substr(kBlockSize);
  ASSERT_EQ(write(child.input, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  test_support::CloseIfOpen(child.input);
  dump += test_support::ReadToEnd(child.output);
  EXPECT_EQ(test_support::WaitForExit(child.pid), 0);
  EXPECT_EQ(test_support::ReadToEnd(child.errors), "");
  test_support::CloseIfOpen(child.output);
  test_support::CloseIfOpen(child.errors);
  test_support::CloseIfOpen(child.inputRead);
  EXPECT_TRUE(Body(dump) == full) << "the whole dump differs";
}

}  // namespace
