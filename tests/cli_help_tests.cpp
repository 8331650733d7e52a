// The help of the built program: started without words it pages its help
// file, in a real terminal (tmux) and with standard error not a terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using test_support::Eventually;
using test_support::FindOnPath;
using test_support::SplitLines;
using test_support::TmuxSession;

using test_support::TempDir;

constexpr std::string_view kPrompt =
    "  Press 'PgDn' for next page 'PgUp' for previous, 'Esc' to exit Help file.";

std::string RightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}


// The pages of a help file as the screen shows them: margin in front, the
// highlight switches taken out.
std::vector<std::vector<std::string>> PagesOf(const std::string& helpFile) {
  std::vector<std::vector<std::string>> pages(1);
  for (std::string line : SplitLines(helpFile, "\r\n")) {
    if (line == ".PA") {
      pages.emplace_back();
      continue;
    }
    std::erase(line, '\x02');
    pages.back().push_back(RightTrimmed("     " + line));
  }
  return pages;
}

// The built program in a folder of its own, with or without a help file.
std::string CopyOfProgram(const TempDir& folder) {
  std::string copy = folder.File("bytelens");
  std::filesystem::copy_file(BYTELENS_BINARY, copy);
  return copy;
}

std::string NumberedLines(int count) {
  std::string text;
  for (int line = 1; line <= count; ++line) text += "line " + std::to_string(line) + "\r\n";
  return text;
}

TEST(CliHelp, WithoutATerminal) {
  struct Case {
    const char* name;
    std::string helpFile;  // empty: none
    std::string keys;
    std::string standardError;
    int exitStatus;
  };
  const Case cases[] = {
      {"no help file: the message, then Enter", "", "x \r",
       "No help available for command BYTELENS. Press <RETURN>\r\n", 0},
      {"no help file, keyboard without input", "", "",
       "No help available for command BYTELENS. Press <RETURN>\r\n", 0},
      {"more than 200 lines", NumberedLines(201), "\x1B",
       "Internal HELP buffer too small (200 lines)\r\n", 1},
      {"one page, Esc", "first\r\n\x02second\x02\r\n", "\x1B",
       "     first\r\n     second\r\n" + std::string(kPrompt.substr(2)) + "\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::string program = CopyOfProgram(folder);
    if (!c.helpFile.empty()) test_support::WriteFile(folder.File("bytelens.hlp"), c.helpFile);
    test_support::RunOptions options;
    options.standardInput = c.keys;
    test_support::RunResult result = test_support::Run(program, {}, options);
    EXPECT_EQ(result.standardError, c.standardError);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitStatus, c.exitStatus);
  }
}

TEST(CliHelp, HelpDirNamesTheFolder) {
  TempDir programFolder;
  TempDir helpFolder;
  std::string program = CopyOfProgram(programFolder);
  test_support::WriteFile(programFolder.File("bytelens.hlp"), "beside\r\n");
  test_support::WriteFile(helpFolder.File("bytelens.hlp"), "in HELPDIR\r\n");
  test_support::RunOptions options;
  options.standardInput = "\x1B";
  options.environment = {"LC_ALL=C.UTF-8", "HELPDIR=" + helpFolder.DosPath()};
  test_support::RunResult result = test_support::Run(program, {}, options);
  EXPECT_TRUE(result.standardError.starts_with("     in HELPDIR\r\n")) << result.standardError;
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(CliHelp, FoundBesideAProgramInADeepFolder) {
  // The help file's DOS name (C: and the folder, as long as its host path,
  // then \BYTELENS.HLP) is far longer than the 79 characters a DOS open
  // takes, and within the 255 that a name holds.
  TempDir top;
  std::string folder = top.Path();
  while (folder.size() < 200) folder += "/deeper-folder";
  std::filesystem::create_directories(folder);
  std::string program = folder + "/bytelens";
  std::filesystem::copy_file(BYTELENS_BINARY, program);
  test_support::WriteFile(folder + "/bytelens.hlp", "beside the deep program\r\n");
  test_support::RunOptions options;
  options.standardInput = "\x1B";
  test_support::RunResult result = test_support::Run(program, {}, options);
  EXPECT_TRUE(result.standardError.starts_with("     beside the deep program\r\n")) << result.standardError;
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(CliHelp, ProgramInAFolderWithACaseTwinShowsItsOwnHelp) {
  // The help file's DOS name is upper-cased (...\TOOLS\BYTELENS.HLP); the
  // folder as the program's own path spells it wins over its twin.
  TempDir top;
  for (const char* folder : {"Tools", "tools"}) {
    std::filesystem::create_directory(top.File(folder));
    test_support::WriteFile(top.File(folder) + "/bytelens.hlp", std::string("help of ") + folder + "\r\n");
  }
  std::string program = top.File("tools") + "/bytelens";
  std::filesystem::copy_file(BYTELENS_BINARY, program);
  test_support::RunOptions options;
  options.standardInput = "\x1B";
  test_support::RunResult result = test_support::Run(program, {}, options);
  EXPECT_TRUE(result.standardError.starts_with("     help of tools\r\n")) << result.standardError;
  EXPECT_EQ(result.exitStatus, 0);
}

// A help name that is no regular file counts as no help file: the program
// neither waits on a FIFO without a writer nor reads a device or a folder
// forever, and ends with the message, as for a missing file. A run that
// hangs is killed, and fails, rather than hanging the test.
TEST(CliHelp, HelpNameThatIsNoRegularFileCountsAsNone) {
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;  // makes the help name, given its host path
  };
  const Case cases[] = {
      {"a FIFO without a writer", [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }},
      {"a link to /dev/zero", [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
      {"a link to /dev/null", [](const std::string& path) { return symlink("/dev/null", path.c_str()) == 0; }},
      {"a folder", [](const std::string& path) { return std::filesystem::create_directory(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir helpFolder;
    ASSERT_TRUE(c.make(helpFolder.File("bytelens.hlp")));
    test_support::SpawnOptions options;
    options.environment = {"LC_ALL=C.UTF-8", "HELPDIR=" + helpFolder.DosPath()};
    test_support::Child child = test_support::Spawn(BYTELENS_BINARY, {}, options);
    // No keys: the keyboard ends at once.
    test_support::CloseIfOpen(child.input);
    test_support::CloseIfOpen(child.inputRead);
    int status = test_support::WaitForExit(child.pid);
    std::string errors = test_support::ReadToEnd(child.errors);
    std::string output = test_support::ReadToEnd(child.output);
    test_support::CloseIfOpen(child.errors);
    test_support::CloseIfOpen(child.output);
    EXPECT_EQ(errors, "No help available for command BYTELENS. Press <RETURN>\r\n");
    EXPECT_EQ(output, "");
    EXPECT_EQ(status, 0);
  }
}

// --- In a real terminal -------------------------------------------------

// The pane's 25 rows without the blanks they end in.
std::vector<std::string> RowsOf(const TmuxSession& session) {
  std::vector<std::string> rows = session.Screen();
  for (std::string& row : rows) row = RightTrimmed(row);
  rows.resize(25);
  return rows;
}

void ExpectPageOnScreen(const std::vector<std::string>& screen, const std::vector<std::string>& page) {
  for (std::size_t row = 0; row < 24; ++row) {
    std::string want = row < page.size() ? page[row] : "";
    EXPECT_EQ(screen[row], want) << "row " << row + 1;
  }
  EXPECT_EQ(screen[24], kPrompt) << "row 25";
}

TEST(CliHelp, PagesInARealTerminal) {
  std::string tmux = FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  std::string helpPath = std::filesystem::path(BYTELENS_BINARY).parent_path() / "bytelens.hlp";
  std::vector<std::vector<std::string>> pages = PagesOf(test_support::ReadFile(helpPath));
  ASSERT_GE(pages.size(), 2u);

  TempDir folder;
  std::string script = "cd " + folder.Path() + "\n" +
                       "stty -g > before\n" +
                       "'" + std::string(BYTELENS_BINARY) + "'\n" +
                       "echo $? > status.tmp && mv status.tmp status\n" +
                       "stty -g > after\n" +
                       "exec sleep 600\n";
  test_support::WriteFile(folder.File("run.sh"), script);
  TmuxSession session(tmux, folder, "help");
  test_support::RunResult started =
      session.Run({"new-session", "-d", "-s", "help", "-x", "80", "-y", "25", "sh " + folder.File("run.sh")});
  ASSERT_EQ(started.exitStatus, 0) << started.standardError;

  auto showing = [&](const std::vector<std::string>& page) {
    return [&session, &page] {
      std::vector<std::string> screen = RowsOf(session);
      return screen[0] == page[0] && screen[24] == kPrompt && session.KeyAwaited();
    };
  };

  ASSERT_TRUE(Eventually(showing(pages[0]))) << "first page never shown";
  ExpectPageOnScreen(RowsOf(session), pages[0]);

  session.Run({"send-keys", "-t", "help", "NPage"});
  ASSERT_TRUE(Eventually(showing(pages[1]))) << "PgDn did not show the second page";
  ExpectPageOnScreen(RowsOf(session), pages[1]);

  session.Run({"send-keys", "-t", "help", "PPage"});
  ASSERT_TRUE(Eventually(showing(pages[0]))) << "PgUp did not show the first page again";
  ExpectPageOnScreen(RowsOf(session), pages[0]);

  session.Run({"send-keys", "-t", "help", "Escape"});
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(folder.File("after")) &&
                                      !test_support::ReadFile(folder.File("after")).empty(); }))
      << "Esc did not end the program";
  EXPECT_EQ(test_support::ReadFile(folder.File("status")), "0\n");

  // The line end behind the prompt scrolled the screen up one row; the page
  // and the prompt stay.
  std::vector<std::string> screen = RowsOf(session);
  for (std::size_t row = 1; row < pages[0].size() && row < 24; ++row)
    EXPECT_EQ(screen[row - 1], pages[0][row]) << "row " << row;
  EXPECT_EQ(screen[23], kPrompt);
  EXPECT_EQ(screen[24], "");

  // The terminal's modes are as they were before the program ran.
  EXPECT_EQ(test_support::ReadFile(folder.File("after")), test_support::ReadFile(folder.File("before")));
}

}  // namespace
