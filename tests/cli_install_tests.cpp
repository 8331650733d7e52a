// SPDX-License-Identifier: MIT
// The installed program: `cmake --install` of the build folder into a
// temporary prefix, then bin/bytelens run through its link, the manual page
// checked against the program it describes, and the bash completion.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

using test_support::FindOnPath;
using test_support::SplitLines;

using test_support::RunResult;
using test_support::TempDir;

constexpr std::string_view kPrompt =
    "Press 'PgDn' for next page 'PgUp' for previous, 'Esc' to exit Help file.";

std::string BuildFolder() { return std::filesystem::path(BYTELENS_BINARY).parent_path().string(); }

// The cmake that configured the build folder; the test has no PATH to find
// one by.
std::string CMakeOfBuild(const std::string& buildFolder) {
  std::ifstream cache(buildFolder + "/CMakeCache.txt");
  const std::string key = "CMAKE_COMMAND:INTERNAL=";
  for (std::string line; std::getline(cache, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

// From the second line on: the first carries the date and time.
std::string WithoutFirstLine(const std::string& dump) {
  std::size_t end = dump.find("\r\n");
  return end == std::string::npos ? std::string() : dump.substr(end + 2);
}

// 45 zero bytes, then A to E: a held-back run, a partial line, the mark.
const std::string kSample = std::string(45, '\0') + "ABCDE";

std::string SampleDumpAfterHeader(const std::string& dosFolder) {
  return "    Of file: " + dosFolder +
         "SAMPLE.BIN\r\n"
         "       1:  00  00  00  00  00  00  00  00  00  00  00  00  00  00  00\r\n"
         "           NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL\r\n"
         " - Above line repeated - \r\n"
         "      46:  41  42  43  44  45\r\n"
         "           A   B   C   D   E  \r\n"
         " --- EOF --- \r\n";
}

// One install per test, into its own prefix: tests run in parallel.
class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = root_.File("p");
    std::string cmake = CMakeOfBuild(BuildFolder());
    ASSERT_FALSE(cmake.empty()) << "no CMAKE_COMMAND in " << BuildFolder() << "/CMakeCache.txt";
    RunResult install = test_support::Run(cmake, {"--install", BuildFolder(), "--prefix", prefix_});
    ASSERT_EQ(install.exitStatus, 0) << install.standardOutput << install.standardError;
  }

  std::string InstalledPath(std::string_view relative) const { return prefix_ + "/" + std::string(relative); }
  std::string Link() const { return InstalledPath("bin/bytelens"); }

  TempDir root_;
  std::string prefix_;
};

TEST_F(Installed, LaysOutProgramHelpLinkAndManualPage) {
  struct stat program {};
  ASSERT_EQ(lstat(InstalledPath("lib/bytelens/bytelens").c_str(), &program), 0);
  EXPECT_TRUE(S_ISREG(program.st_mode));
  EXPECT_NE(program.st_mode & S_IXOTH, 0u) << "the program must be executable by everyone";

  EXPECT_EQ(test_support::ReadFile(InstalledPath("lib/bytelens/bytelens.hlp")),
            test_support::ReadFile(BYTELENS_SOURCE_DIR "/help/bytelens.hlp"));
  EXPECT_EQ(test_support::ReadFile(InstalledPath("share/man/man1/bytelens.1")),
            test_support::ReadFile(BYTELENS_SOURCE_DIR "/docs/bytelens.1"));
  // Where bash-completion looks for the command's completion, by its name.
  EXPECT_EQ(test_support::ReadFile(InstalledPath("share/bash-completion/completions/bytelens")),
            test_support::ReadFile(BYTELENS_SOURCE_DIR "/completion/bytelens.bash"));

  // Relative, so that a staged tree (DESTDIR, the package) works where it lands.
  struct stat link {};
  ASSERT_EQ(lstat(Link().c_str(), &link), 0);
  ASSERT_TRUE(S_ISLNK(link.st_mode));
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink(Link(), error).string(), "../lib/bytelens/bytelens");
  EXPECT_FALSE(std::filesystem::exists(InstalledPath("bin/bytelens.hlp")));
}

TEST_F(Installed, DumpsAFileThroughTheLink) {
  TempDir data;
  test_support::WriteFile(data.File("sample.bin"), kSample);
  test_support::RunOptions options;
  options.workingDirectory = data.Path();
  RunResult result = test_support::Run(Link(), {"sample.bin"}, options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput.rfind(" BYTELENS v. 1.1        At: ", 0), 0u) << result.standardOutput;
  EXPECT_EQ(WithoutFirstLine(result.standardOutput), SampleDumpAfterHeader(data.DosPath()));
}

// bin/ holds no help file: the program finds it beside its resolved path.
// Without a terminal the help text is written whole, its first page first.
TEST_F(Installed, FindsItsHelpBesideTheResolvedProgram) {
  RunResult result = test_support::Run(Link(), {});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "");
  // The text whole tells of the message too (its last page), but does not
  // start with it.
  EXPECT_FALSE(result.standardError.starts_with("No help available")) << result.standardError;

  std::string help = test_support::ReadFile(InstalledPath("lib/bytelens/bytelens.hlp"));
  help = help.substr(0, help.find('\x1a'));
  int shown = 0;
  for (const std::string& line : SplitLines(help, "\r\n")) {
    if (line == ".PA") break;
    std::string text;
    bool plain = true;
    for (char c : line.substr(0, 80)) {
      if (c == '\x02') continue;  // switches highlighting, not shown
      if (c < ' ' || c > '~') plain = false;
      text += c;
    }
    // Other bytes reach the console as glyphs; blank lines show nothing.
    if (!plain || text.find_first_not_of(' ') == std::string::npos) continue;
    EXPECT_NE(result.standardError.find("     " + text), std::string::npos) << "first page line: " << text;
    ++shown;
  }
  EXPECT_GT(shown, 0) << "the help file's first page has no text";

  // No one at a terminal: the text whole, without the prompt.
  EXPECT_EQ(result.standardError.find(kPrompt), std::string::npos) << "a page drawn for no one";
}

// A program that lies in a shared folder (under /tmp, in folders spelled in
// lower case) finds its help: its own path's spelling names the real folders
// there, which no other user's twin can stand in for.
TEST(SharedFolder, AProgramThereFindsItsHelpBesideIt) {
  struct stat tmp {};
  if (stat("/tmp", &tmp) != 0 || (tmp.st_mode & S_ISVTX) == 0 || (tmp.st_mode & S_IWOTH) == 0)
    GTEST_SKIP() << "/tmp is no shared folder here";
  char folder[] = "/tmp/bytelens-shared-xxxxxx-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string program = std::string(folder) + "/bytelens";
  std::filesystem::copy_file(BYTELENS_BINARY, program);
  std::filesystem::copy_file(BuildFolder() + "/bytelens.hlp", std::string(folder) + "/bytelens.hlp");
  RunResult result = test_support::Run(program, {});
  std::filesystem::remove_all(folder);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_FALSE(result.standardError.starts_with("No help available")) << result.standardError;
  EXPECT_NE(result.standardError.find("Help, page 1"), std::string::npos) << result.standardError;
}

// The page is read by man-db's groff or by mandoc: both must take it without
// a warning. Each check is skipped where its tool is not installed.
TEST(ManualPage, LintsClean) {
  const std::string page = BYTELENS_SOURCE_DIR "/docs/bytelens.1";
  test_support::RunOptions options;
  const char* path = std::getenv("PATH");
  options.environment = {"LC_ALL=C.UTF-8", std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin")};
  struct Linter {
    const char* program;
    std::vector<std::string> arguments;
  };
  const Linter linters[] = {
      {"groff", {"-man", "-ww", "-z", page}},
      {"mandoc", {"-Tlint", "-Wall", page}},
  };
  int ran = 0;
  for (const Linter& linter : linters) {
    std::string program = FindOnPath(linter.program);
    if (program.empty()) continue;
    ++ran;
    RunResult result = test_support::Run(program, linter.arguments, options);
    EXPECT_EQ(result.exitStatus, 0) << linter.program;
    EXPECT_EQ(result.standardOutput + result.standardError, "") << linter.program;
  }
  if (ran == 0) GTEST_SKIP() << "neither groff nor mandoc is installed";
}

// The page shows a whole dump among its examples: it must be the program's.
TEST(ManualPage, SampleDumpIsWhatTheProgramWrites) {
  std::string source = test_support::ReadFile(BYTELENS_SOURCE_DIR "/docs/bytelens.1");
  std::vector<std::string> lines = SplitLines(source, "\n");
  std::size_t at = 0;
  while (at < lines.size() && lines[at] != "$ bytelens sample.bin") ++at;
  ASSERT_LT(at + 2, lines.size()) << "no sample run in the manual page";
  ++at;  // the header's first line carries a date
  std::string shown;
  for (++at; at < lines.size() && lines[at] != ".EE"; ++at) {
    std::string line;
    const std::string& raw = lines[at];
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\' || i + 1 == raw.size()) {
        line += raw[i];
        continue;
      }
      char escape = raw[++i];
      if (escape == '-') line += '-';
      if (escape == 'e') line += '\\';
      // \& stands for nothing: it keeps trailing blanks from looking stray.
    }
    shown += line + "\r\n";
  }
  const std::string pagePath = "C:\\HOME\\ANN\\";
  std::size_t path = shown.find(pagePath);
  ASSERT_NE(path, std::string::npos) << shown;

  TempDir data;
  test_support::WriteFile(data.File("sample.bin"), kSample);
  test_support::RunOptions options;
  options.workingDirectory = data.Path();
  RunResult result = test_support::RunBytelens({"sample.bin"}, options);
  ASSERT_EQ(result.exitStatus, 0);
  EXPECT_EQ(shown.replace(path, pagePath.size(), data.DosPath()), WithoutFirstLine(result.standardOutput));
}

}  // namespace
