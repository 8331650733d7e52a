// SPDX-License-Identifier: MIT
// The dump through the built program: the header, standard input through a
// pipe and as a file, the count doubled without the character-name line.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "dump/byte_source.h"
#include "test_support.h"

namespace {

using test_support::AfterFirstLine;
using test_support::RunBytelens;
using test_support::RunOptions;
using test_support::TempDir;

std::string FirstLine(const std::string& dump) { return dump.substr(0, dump.find("\r\n")); }

int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  for (std::size_t at = 0; (at = text.find("\r\n" + prefix, at)) != std::string::npos; at += 2) ++count;
  return count;
}

TEST(CliDump, HeaderNamesTheInputByItsFullDosPath) {
  TempDir dir;
  test_support::WriteFile(dir.File("Data.Bin"), "Hi!\r\n");
  RunOptions options;
  options.workingDirectory = dir.Path();
  test_support::RunResult run = RunBytelens({"data.bin"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.standardError, "");
  EXPECT_TRUE(std::regex_match(FirstLine(run.standardOutput),
                               std::regex(R"( BYTELENS v\. 1\.1        At: \d{4}-\d\d-\d\d  \d\d:\d\d)")))
      << FirstLine(run.standardOutput);
  EXPECT_EQ(AfterFirstLine(run.standardOutput), "    Of file: " + dir.DosPath() +
                                                    "DATA.BIN\r\n"
                                                    "       1:  48  69  21  0D  0A\r\n"
                                                    "           H   i   !   CR  LF \r\n"
                                                    " --- EOF --- \r\n");

  // Standard input: the current directory with its closing backslash.
  options.standardInput = "x";
  run = RunBytelens({"/N:15"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(AfterFirstLine(run.standardOutput).rfind("    Of file: " + dir.DosPath() + "\r\n", 0), 0u)
      << run.standardOutput;
}

// A pipe has no size in advance: the bytes it delivers are the input, so it
// dumps like the same bytes in a file, at every block edge.
TEST(CliDump, StandardInputDumpsLikeTheFile) {
  TempDir dir;
  for (std::size_t size : {0, 1, 100, 130, kBlockSize, kBlockSize + 20, 70000}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    test_support::WriteFile(dir.File("in.bin"), bytes);
    RunOptions options;
    options.workingDirectory = dir.Path();
    std::string fromFile = RunBytelens({"in.bin", "/N:99999"}, options).standardOutput;
    options.standardInput = bytes;
    test_support::RunResult piped = RunBytelens({"/N:99999"}, options);
    options.standardInputFromFile = true;
    test_support::RunResult redirected = RunBytelens({"/N:99999"}, options);
    std::string fileBody = fromFile.substr(fromFile.find("\r\n", fromFile.find("\r\n") + 2));
    for (const test_support::RunResult* run : {&piped, &redirected}) {
      EXPECT_EQ(run->exitStatus, 0) << size;
      const std::string& out = run->standardOutput;
      EXPECT_EQ(out.substr(out.find("\r\n", out.find("\r\n") + 2)), fileBody) << size << " bytes";
    }
  }
}

TEST(CliDump, CountDoubledOnlyWhenNotTyped) {
  TempDir dir;
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  test_support::WriteFile(dir.File("in.bin"), bytes);
  RunOptions options;
  options.workingDirectory = dir.Path();
  struct Case {
    std::vector<std::string> arguments;
    int byteLines;
    int nameLines;
  };
  const Case cases[] = {
      {{"in.bin"}, 10, 10},
      {{"in.bin", "/C:OFF"}, 20, 0},
      {{"in.bin", "/C:OFF", "/N:150"}, 10, 0},
      {{"in.bin/chars:off/n:20"}, 2, 0},
  };
  for (const Case& c : cases) {
    std::string out = RunBytelens(c.arguments, options).standardOutput;
    EXPECT_EQ(CountLines(out, "     "), c.byteLines + c.nameLines) << c.arguments.back();
    EXPECT_EQ(CountLines(out, "          "), c.nameLines) << c.arguments.back();
    EXPECT_EQ(out.find(" --- EOF --- "), std::string::npos) << c.arguments.back();
  }
}

}  // namespace

// A FIFO named as the input, with a writer that starts before the program:
// the existence test must not open it (that would take the writer's bytes or
// end its open, and the input's open would then wait for a second writer).
// Each run is bounded by timeout(1), and a writer left waiting is let go.
TEST(CliDump, FifoWithAWriterDumpsItsBytesEveryTime) {
  TempDir dir;
  RunOptions options;
  options.workingDirectory = dir.Path();
  constexpr int kRuns = 25;
  test_support::RunResult run =
      test_support::Run("/bin/sh",
                        {"-c",
                         "i=0; while [ $i -lt " + std::to_string(kRuns) +
                             " ]; do i=$((i+1)); "
                             "rm -f ff; mkfifo ff || exit 2; (printf data > ff 2>/dev/null &); "
                             "timeout 10 \"$0\" ff /N:15 || echo \"run $i: status $?\"; : <> ff; done",
                         BYTELENS_BINARY},
                        options);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(CountLines(run.standardOutput,
                       "       1:  64  61  74  61\r\n           d   a   t   a  \r\n"
                       " --- EOF --- "),
            kRuns)
      << run.standardOutput << run.standardError;
  EXPECT_EQ(run.standardOutput.find("status"), std::string::npos) << run.standardOutput;
}
