// The program as a Linux user meets it: host paths typed the shell's way,
// the messages that show them converted, and --help and --version.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::regex kFirstLine(" BYTELENS v\\. 1\\.1        At: \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d\r\n");

// sub/x.bin holds these 20 bytes.
constexpr const char* kData = "ABCDEFGHIJKLMNOPQRST";
constexpr const char* kHex1 = "       1:  41  42  43  44  45  46  47  48  49  4A  4B  4C  4D  4E  4F\r\n";
constexpr const char* kNames1 = "           A   B   C   D   E   F   G   H   I   J   K   L   M   N   O  \r\n";
constexpr const char* kHex16 = "      16:  50  51  52  53  54\r\n";
constexpr const char* kNames16 = "           P   Q   R   S   T  \r\n";
constexpr const char* kEnd = " --- EOF --- \r\n";

// A fresh folder with sub/x.bin, x.bin and an empty out/; each run starts in it.
class HostCommandLines : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.File("sub"));
    std::filesystem::create_directories(folder_.File("out"));
    test_support::WriteFile(folder_.File("sub/x.bin"), kData);
    test_support::WriteFile(folder_.File("x.bin"), kData);
  }

  test_support::RunResult Run(const std::vector<std::string>& arguments) const {
    test_support::RunOptions options;
    options.workingDirectory = folder_.Path();
    return test_support::RunBytelens(arguments, options);
  }

  // The dump from the header's second line on; empty when the first line is
  // not the header's.
  static std::string AfterHeader(const std::string& dump) {
    std::smatch first;
    if (!std::regex_search(dump, first, kFirstLine, std::regex_constants::match_continuous)) return {};
    return dump.substr(static_cast<std::size_t>(first.length()));
  }

  test_support::TempDir folder_;
};

TEST_F(HostCommandLines, HostPathsAreDumped) {
  struct Case {
    std::vector<std::string> arguments;
    std::string name;     // in the header, behind the folder's DOS path
    std::string lines;    // the dump behind the header
    const char* output;   // the file the dump goes to; nullptr: standard output
  };
  const std::string first = std::string(kHex1) + kNames1;
  const std::string all = first + kHex16 + kNames16 + kEnd;
  const Case cases[] = {
      {{"sub/x.bin", "/N:15"}, "SUB\\X.BIN", first, nullptr},
      {{"./sub/x.bin"}, "SUB\\X.BIN", all, nullptr},
      {{"sub/x.bin/N:15"}, "SUB\\X.BIN", first, nullptr},
      {{folder_.File("sub/x.bin")}, "SUB\\X.BIN", all, nullptr},
      {{"/N:30", folder_.File("sub/x.bin") + "/C:off/N:15"}, "SUB\\X.BIN", kHex1, nullptr},
      {{"x.bin", "out/dump.txt"}, "X.BIN", all, "out/dump.txt"},
      {{"sub/x.bin/N:15", "out/new.txt"}, "SUB\\X.BIN", first, "out/new.txt"},
      // The '\' forms still work.
      {{"sub\\x.bin", "/N:15"}, "SUB\\X.BIN", first, nullptr},
      {{"C:" + folder_.DosPath().substr(2) + "sub\\x.bin"}, "SUB\\X.BIN", all, nullptr},
  };
  for (const Case& c : cases) {
    std::string why = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    test_support::RunResult result = Run(c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << why;
    EXPECT_EQ(result.standardError, "") << why;
    std::string dump = result.standardOutput;
    if (c.output != nullptr) {
      EXPECT_EQ(result.standardOutput, "") << why;
      dump = test_support::ReadFile(folder_.File(c.output));
      std::filesystem::remove(folder_.File(c.output));
    }
    EXPECT_EQ(AfterHeader(dump), "    Of file: " + folder_.DosPath() + c.name + "\r\n" + c.lines) << why;
  }
}

TEST_F(HostCommandLines, MessagesShowTheConvertedName) {
  struct Case {
    std::vector<std::string> arguments;
    std::string console;
  };
  const Case cases[] = {
      {{"sub/nothere.bin"}, "Parameters: File not known, parameter: sub\\nothere.bin"},
      {{"./sub"}, "Parameters: File not known, parameter: .\\sub"},
      // Out of reach: a folder in the wrong case is no host path, so its
      // '/' starts an option.
      {{"SUB/X.BIN"}, "Parameters: File not known, parameter: SUB"},
      {{"x.bin", "SUB/out.txt"}, "Parameters:  Option not found:  /out.txt"},
      {{"x.bin", "nothere/out.txt"}, "Parameters:  Option not found:  /out.txt"},
      // A folder's '/' with an option behind it stays an option.
      {{"sub/N:20"}, "Parameters: File not known, parameter: sub"},
      // Options glue only behind an existing file: out/new.txt/N:15 names
      // none, and the text behind its last '/' holds a ':', so it stays as
      // typed.
      {{"x.bin", "out/new.txt/N:15"}, "Parameters:  Option not found:  /new.txt"},
  };
  for (const Case& c : cases) {
    test_support::RunResult result = Run(c.arguments);
    EXPECT_EQ(result.standardError, c.console + "\r\n") << c.arguments[0];
    EXPECT_EQ(result.exitStatus, 1) << c.arguments[0];
    EXPECT_EQ(result.standardOutput, "") << c.arguments[0];
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.File("sub/out.txt")));
}

TEST_F(HostCommandLines, HelpAndVersionAreHostTexts) {
  // A file of each name is there: the only argument is answered all the same.
  test_support::WriteFile(folder_.File("--help"), kData);
  test_support::WriteFile(folder_.File("--version"), kData);

  test_support::RunResult version = Run({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.standardOutput, "BYTELENS 1.1\n");
  EXPECT_EQ(version.standardError, "");

  test_support::RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.standardError, "");
  const std::string& usage = help.standardOutput;
  EXPECT_EQ(usage.rfind("Usage: bytelens [input [output]] [/option:value ...]\n", 0), 0u) << usage;
  EXPECT_EQ(usage.find('\r'), std::string::npos) << "host text ends its lines with LF alone";
  ASSERT_FALSE(usage.empty());
  EXPECT_EQ(usage.back(), '\n');
  for (const std::string& line : test_support::SplitLines(usage, "\n"))
    EXPECT_LE(line.size(), 79u) << line;
  // Each option with its values and its default, where things go, and more.
  const char* const mentions[] = {
      "/NUMBER:n", "default 150", "/SKIP:n", "default 0", "/CHARS:ON|OFF", "default ON",
      "/FORMAT:HEX|OCT|DEC", "default HEX", "/TEST:ON|OFF", "default OFF",
      "standard output", "standard error", "man bytelens",
  };
  for (const char* mention : mentions) EXPECT_NE(usage.find(mention), std::string::npos) << mention;
}

// Anything but the one exact argument is a command line like any other.
TEST_F(HostCommandLines, HelpAndVersionOnlyAlone) {
  test_support::WriteFile(folder_.File("--help"), kData);
  const std::string dump = "    Of file: " + folder_.DosPath() + "--HELP\r\n" + kHex1 + kNames1;
  const std::vector<std::string> dumped[] = {
      {"./--help", "/N:15"},
      {"--help", "/N:15"},
      {"--HELP", "/N:15"},
  };
  for (const std::vector<std::string>& arguments : dumped) {
    test_support::RunResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0];
    EXPECT_EQ(AfterHeader(result.standardOutput), dump) << arguments[0];
  }
  test_support::RunResult refused = Run({"--version", "out.txt"});
  EXPECT_EQ(refused.standardError, "Parameters: File not known, parameter: --version\r\n");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("out.txt")));
}

}  // namespace
