// SPDX-License-Identifier: MIT
// The output channel through the built program: a slow writer into a pipe
// sees the lines of the bytes it delivered before it writes the next, and a
// live stream whose writer stays ends once the count is shown. (The
// channel's writes are counted in process: dump_input_tests.)
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "dump/byte_source.h"
#include "test_support.h"

namespace {

using test_support::RandomBytes;
using test_support::TempDir;

// The input's block, as the byte source reads it.
constexpr std::size_t kBlock = kBlockSize;

// The dump behind its header: the time of the run and the input's name.
std::string Body(const std::string& dump) {
  std::size_t end = dump.find("\r\n");
  end = end == std::string::npos ? end : dump.find("\r\n", end + 2);
  return end == std::string::npos ? std::string() : dump.substr(end + 2);
}

// The end of a run the test feeds: its input closed, the rest of its dump
// read, a normal end with nothing on the console.
void EndFedRun(test_support::Child& child, std::string& dump) {
  test_support::CloseIfOpen(child.input);
  dump += test_support::ReadToEnd(child.output);
  EXPECT_EQ(test_support::WaitForExit(child.pid), 0);
  EXPECT_EQ(test_support::ReadToEnd(child.errors), "");
  test_support::CloseChild(child);
}

// The writer delivers one block and waits. Before the program's read of the
// next block waits with it, the channel writes the lines it holds: the dump
// of the block's whole lines comes out, all of it (the buffer holds more
// than their last 64 KiB), and then the rest once the writer goes on.
TEST(CliChannel, ASlowWritersLinesComeOutBeforeItWritesTheRest) {
  TempDir folder;
  const std::string input = RandomBytes(2 * kBlock + 40, 6);
  test_support::WriteFile(folder.File("in.bin"), input);
  test_support::RunOptions reference;
  reference.workingDirectory = folder.Path();
  const std::string full = Body(test_support::RunBytelens({"in.bin", "/N:99999"}, reference).standardOutput);
  // A byte line and a name line for each whole line of the first block.
  std::size_t firstBlockLines = 2 * (kBlock / 15);
  std::size_t firstBlockDump = 0;
  for (std::size_t line = 0; line < firstBlockLines; ++line)
    firstBlockDump = full.find("\r\n", firstBlockDump) + 2;

  test_support::SpawnOptions options;
  options.workingDirectory = folder.Path();
  test_support::Child child = test_support::Spawn(BYTELENS_BINARY, {"/N:99999"}, options);
  ASSERT_EQ(write(child.input, input.data(), kBlock), static_cast<ssize_t>(kBlock));
  std::string dump;
  bool out = test_support::ReadUntil(
      child.output, dump, [&](const std::string& got) { return Body(got).size() >= firstBlockDump; });
  EXPECT_TRUE(out) << "only " << dump.size() << " bytes of the first block's dump came out";
  EXPECT_TRUE(Body(dump) == full.substr(0, firstBlockDump)) << "not the first block's whole lines";

  const std::string rest = input.substr(kBlock);
  ASSERT_EQ(write(child.input, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  EndFedRun(child, dump);
  EXPECT_TRUE(Body(dump) == full) << "the whole dump differs";
}

// The first lines of a dump's body: count lines of bytes, each with its
// line of names.
std::string FirstLines(const std::string& body, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t line = 0; line < 2 * count && end != std::string::npos; ++line) {
    end = body.find("\r\n", end);
    if (end != std::string::npos) end += 2;
  }
  return end == std::string::npos ? body : body.substr(0, end);
}

// The dump's body for the bytes as a file, with the count given.
std::string ReferenceBody(const TempDir& folder, const std::string& bytes, const std::string& count) {
  test_support::WriteFile(folder.File("in.bin"), bytes);
  test_support::RunOptions reference;
  reference.workingDirectory = folder.Path();
  return Body(test_support::RunBytelens({"in.bin", count}, reference).standardOutput);
}

// A writer that sends a few bytes and stays, as tail -f does: the program
// shows the lines the count asks for and ends, without a read behind them
// that would wait for the writer. (The guard of WaitForExit only catches a
// hang.)
TEST(CliChannel, ALiveStreamEndsOnceTheCountIsShown) {
  struct Case {
    const char* count;
    std::size_t sent;
  };
  const Case cases[] = {{"/N:15", 15}, {"/N:30", 30}, {"/N:30", 44}, {"/N:16", 30}};
  TempDir folder;
  for (const Case& c : cases) {
    const std::string bytes = RandomBytes(c.sent, 7);
    const std::string want = ReferenceBody(folder, bytes, c.count);
    test_support::SpawnOptions options;
    options.workingDirectory = folder.Path();
    test_support::Child child = test_support::Spawn(BYTELENS_BINARY, {c.count}, options);
    ASSERT_EQ(write(child.input, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(test_support::WaitForExit(child.pid), 0) << c.count << " of " << c.sent;
    std::string dump = test_support::ReadToEnd(child.output);
    EXPECT_EQ(test_support::ReadToEnd(child.errors), "") << c.count << " of " << c.sent;
    test_support::CloseChild(child);
    EXPECT_TRUE(Body(dump) == want) << c.count << " of " << c.sent << ": " << test_support::Shown(Body(dump));
  }
}

// A slow writer's lines come out as its bytes arrive: 15 bytes give the
// first line, 20 more the second (the 5 behind it wait for their line),
// and the end the short last line and the end mark.
TEST(CliChannel, ASlowWritersLinesComeOutAsItsBytesArrive) {
  TempDir folder;
  const std::string bytes = RandomBytes(35, 8);
  const std::string full = ReferenceBody(folder, bytes, "/N:99999");
  test_support::SpawnOptions options;
  options.workingDirectory = folder.Path();
  test_support::Child child = test_support::Spawn(BYTELENS_BINARY, {"/N:99999"}, options);
  std::string dump;
  std::size_t sent = 0;
  for (std::size_t piece : {15, 20}) {
    ASSERT_EQ(write(child.input, bytes.data() + sent, piece), static_cast<ssize_t>(piece));
    sent += piece;
    const std::string lines = FirstLines(full, sent / 15);
    bool out = test_support::ReadUntil(
        child.output, dump, [&](const std::string& got) { return Body(got).size() >= lines.size(); });
    EXPECT_TRUE(out) << "the lines of " << sent
                     << " bytes did not come out: " << test_support::Shown(Body(dump));
    EXPECT_TRUE(Body(dump) == lines) << sent << " bytes: " << test_support::Shown(Body(dump));
  }
  EndFedRun(child, dump);
  EXPECT_TRUE(Body(dump) == full) << test_support::Shown(Body(dump));
}

}  // namespace
