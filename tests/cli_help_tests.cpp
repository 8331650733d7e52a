// SPDX-License-Identifier: MIT
// The help of the built program: started without words it pages its help
// file, in a real terminal (tmux) and with standard error not a terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// What follows the help when the standard input holds data.
const std::string kStandardInputHint = "bytelens: to dump standard input, name it: bytelens -\n";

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

// The help text as it is written for no one at a terminal: each loaded line
// (at most 80 characters, character 2 left out) behind the margin, ".PA"
// lines left out, CR LF after each.
std::string WholeTextOf(const std::string& helpFile) {
  std::string text;
  for (std::string line : SplitLines(helpFile.substr(0, helpFile.find('\x1a')), "\r\n")) {
    if (line == ".PA") continue;
    line = line.substr(0, 80);
    std::erase(line, '\x02');
    text += "     " + line + "\r\n";
  }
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
      {"no help file: the message, no key awaited", "", "x \r",
       "No help available for command BYTELENS. Press <RETURN>\r\n", 0},
      {"no help file, keyboard without input", "", "",
       "No help available for command BYTELENS. Press <RETURN>\r\n", 0},
      {"more than 200 lines", NumberedLines(201), "\x1B", "Internal HELP buffer too small (200 lines)\r\n",
       1},
      {"one page: the text, no prompt", "first\r\n\x02second\x02\r\n", "\x1B",
       "     first\r\n     second\r\n", 0},
      {"pages whole, .PA lines left out, no key read", "a\r\n.PA\r\n.PA\r\nb\r\n.PA\r\n", "",
       "     a\r\n     b\r\n", 0},
      {"lines as loaded: 80 characters, no line ends of the console's own", std::string(85, 'x') + "\r\n", "",
       "     " + std::string(80, 'x') + "\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::string program = CopyOfProgram(folder);
    if (!c.helpFile.empty()) test_support::WriteFile(folder.File("bytelens.hlp"), c.helpFile);
    test_support::RunOptions options;
    options.standardInput = c.keys;
    test_support::RunResult result = test_support::Run(program, {}, options);
    // The keys come through a pipe: a help shown whole ends with the hint
    // that standard input is dumped when named.
    EXPECT_EQ(result.standardError, c.standardError + (c.exitStatus == 0 ? kStandardInputHint : ""));
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.exitStatus, c.exitStatus);
  }
}

// No controlling terminal and a keyboard that never ends nor gives Esc or
// Enter (yes | setsid -w bytelens): the help is written whole and the program
// ends by itself, with or without a help file. Nothing is read.
// The help for an empty command line is followed by the hint to name "-"
// only when the standard input holds data a dump could read.
TEST(CliHelp, TheStandardInputHintOnlyForData) {
  struct Case {
    const char* name;
    const char* command;
    bool hint;
  };
  const Case cases[] = {
      {"a pipe", "echo x | \"$0\"", true},
      {"a regular file", "exec \"$0\" < \"$0\"", true},
      {"/dev/null", "exec \"$0\" < /dev/null", false},
      {"closed", "exec \"$0\" <&-", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::RunOptions options;
    options.environment = {"LC_ALL=C.UTF-8", "HELPDIR=/nonexistent/"};
    test_support::RunResult result =
        test_support::Run("/bin/sh", {"-c", c.command, test_support::BytelensBinary()}, options);
    EXPECT_EQ(result.standardError, "No help available for command BYTELENS. Press <RETURN>\r\n" +
                                        (c.hint ? kStandardInputHint : std::string()));
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST(CliHelp, NoOneAtTheKeyboardIsNeverWaitedFor) {
  std::string helpPath = std::filesystem::path(BYTELENS_BINARY).parent_path() / "bytelens.hlp";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string standardError;
  };
  const Case cases[] = {
      {"the built help file", {"LC_ALL=C.UTF-8"}, WholeTextOf(test_support::ReadFile(helpPath))},
      {"no help in HELPDIR",
       {"LC_ALL=C.UTF-8", "HELPDIR=/nonexistent/"},
       "No help available for command BYTELENS. Press <RETURN>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::SpawnOptions options;
    options.environment = c.environment;
    test_support::Child child = test_support::Spawn(BYTELENS_BINARY, {}, options);
    // The keyboard stays open, and holds keys that turn no page.
    std::string keys(4096, 'y');
    ASSERT_EQ(write(child.input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    // The text fits the pipe: the program never waits on its reader.
    int status = test_support::WaitForExit(child.pid);
    std::string errors = test_support::ReadToEnd(child.errors);
    int unread = 0;
    ioctl(child.inputRead, FIONREAD, &unread);
    test_support::CloseChild(child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, c.standardError + kStandardInputHint);
    EXPECT_EQ(errors.find('\x1b'), std::string::npos);
    EXPECT_EQ(unread, 4096) << "keys were read";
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
      {"a link to /dev/zero",
       [](const std::string& path) { return symlink("/dev/zero", path.c_str()) == 0; }},
      {"a link to /dev/null",
       [](const std::string& path) { return symlink("/dev/null", path.c_str()) == 0; }},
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
    EXPECT_EQ(errors, "No help available for command BYTELENS. Press <RETURN>\r\n" + kStandardInputHint);
    EXPECT_EQ(output, "");
    EXPECT_EQ(status, 0);
  }
}

// --help and --version to a standard output that takes nothing: the usual
// tools' line on standard error, ended by LF alone, and status 1. To a pipe
// they succeed quietly.
TEST(CliHelp, HostAnswersTellAStandardOutputThatTookNothing) {
  struct Case {
    const char* name;
    const char* redirect;
    int error;  // 0: the write succeeds
  };
  const Case cases[] = {
      {"a full device", ">/dev/full", ENOSPC},
      {"a closed standard output", ">&-", EBADF},
      {"a pipe", "", 0},
  };
  for (const Case& c : cases) {
    for (const char* argument : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + argument);
      test_support::RunResult result = test_support::Run(
          "/bin/sh", {"-c", std::string("exec \"$0\" \"$1\" ") + c.redirect, BYTELENS_BINARY, argument});
      if (c.error == 0) {
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        EXPECT_FALSE(result.standardOutput.empty());
        continue;
      }
      EXPECT_EQ(result.exitStatus, 1);
      EXPECT_EQ(result.standardError,
                std::string("bytelens: write error on standard output: ") + std::strerror(c.error) + "\n");
      EXPECT_EQ(result.standardOutput, "");
    }
  }
}

// --- On a pseudo-terminal, byte by byte ------------------------------------

// A run on a fresh pseudo-terminal (standard input and error, the
// controlling terminal): once the console shows awaited and waits for a key,
// each of keys is sent in turn, a moment apart, so that each is read as one
// key. Everything the terminal was sent, and the exit status.
struct TerminalRun {
  std::string written;
  int status = -1;
  bool waited = false;
};

TerminalRun RunOnTerminal(const std::string& program, const std::vector<std::string>& environment,
                          std::string_view awaited, const std::vector<std::string>& keys) {
  test_support::SpawnOptions options;
  options.terminal = true;
  options.environment = environment;
  test_support::Child child = test_support::Spawn(program, {}, options);
  TerminalRun run;
  run.waited = test_support::ReadUntil(
                   child.errors, run.written,
                   [&](const std::string& got) { return got.find(awaited) != std::string::npos; }) &&
               Eventually([&] { return test_support::InRawMode(child.errors); });
  for (std::size_t index = 0; run.waited && index < keys.size(); ++index) {
    // The key before has been taken, and the next is awaited: a key that
    // came between two reads would be echoed by the line discipline.
    if (index > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      EXPECT_TRUE(Eventually([&] { return test_support::InRawMode(child.errors); }));
    }
    EXPECT_EQ(write(child.errors, keys[index].data(), keys[index].size()),
              static_cast<ssize_t>(keys[index].size()));
  }
  if (!run.waited) kill(child.pid, SIGKILL);
  run.status = test_support::WaitForExit(child.pid);
  run.written += test_support::ReadToEnd(child.errors);
  test_support::CloseIfOpen(child.errors);
  test_support::CloseIfOpen(child.output);
  return run;
}

// Each key outside the pager's table, as the terminal sends it, then Esc:
// the terminal is sent exactly what Esc alone gives, so nothing was drawn
// for the key. The first page of the built help file ends at a ".PA" line.
TEST(CliHelp, KeysOutsideTheTableDrawNothingOnATerminal) {
  constexpr std::string_view kAwaited = "to exit Help file.";
  const std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
  TerminalRun alone = RunOnTerminal(BYTELENS_BINARY, environment, kAwaited, {"\x1b"});
  ASSERT_TRUE(alone.waited) << test_support::Shown(alone.written);
  ASSERT_EQ(alone.status, 0);
  struct Key {
    const char* name;
    std::string bytes;
  };
  const Key keys[] = {
      {"Home", "\x1b[H"},
      {"Home, VT220", "\x1b[1~"},
      {"Home, application", "\x1bOH"},
      {"Up", "\x1b[A"},
      {"Up, application", "\x1bOA"},
      {"Down", "\x1b[B"},
      {"Down, application", "\x1bOB"},
      {"Left", "\x1b[D"},
      {"Right", "\x1b[C"},
      {"End", "\x1b[F"},
      {"End, VT220", "\x1b[4~"},
      {"Insert", "\x1b[2~"},
      {"Delete", "\x1b[3~"},
      {"F1", "\x1bOP"},
      {"F2", "\x1bOQ"},
      {"F5", "\x1b[15~"},
      {"F7", "\x1b[18~"},
      {"F10", "\x1b[21~"},
      {"F12", "\x1b[24~"},
      {"Alt+F2", "\x1b[1;3Q"},
      {"Alt+F7", "\x1b[18;3~"},
      {"Alt+F9", "\x1b[20;3~"},
      {"Alt+F10", "\x1b[21;3~"},
      {"Ctrl+Up", "\x1b[1;5A"},
      {"Ctrl+PgUp", "\x1b[5;5~"},
      {"Ctrl+PgDn", "\x1b[6;5~"},
      {"Shift+F1", "\x1b[1;2P"},
      {"Alt+P", "\x1bp"},
      {"Alt+N", "\x1bn"},
      {"Alt+X", "\x1bx"},
      {"a sequence the layer does not know", "\x1b[99~"},
      {"Enter, Space, a digit, other letters", "\r 5xqiQI"},
  };
  for (const Key& key : keys) {
    TerminalRun run = RunOnTerminal(BYTELENS_BINARY, environment, kAwaited, {key.bytes, "\x1b"});
    ASSERT_TRUE(run.waited) << key.name;
    EXPECT_EQ(run.status, 0) << key.name;
    EXPECT_EQ(test_support::Shown(run.written), test_support::Shown(alone.written)) << key.name;
  }
}

// HELPDIR and the program's own name reach "No help available ..." with
// their bell, CR and escape shown as glyphs: nothing rings, moves the cursor
// or starts a sequence on the terminal. Only Enter ends the wait.
TEST(CliHelp, NamesInTheNoHelpMessageCannotActOnTheTerminal) {
  struct Case {
    const char* name;
    std::string programName;
    std::string helpDir;  // empty: not set
    const char* locale;
    std::string shown;
  };
  const Case cases[] = {
      {"HELPDIR, UTF-8", "bytelens", "/x/\a\rSPOOFED \x1b[2J", "C.UTF-8",
       "No help available for command \u2022\u266aSPOOFED \u2190[2JBYTELENS. Press <RETURN>\r\n"},
      {"HELPDIR, C locale", "bytelens", "/x/\a\rSPOOFED \x1b[2J", "C",
       "No help available for command ??SPOOFED ?[2JBYTELENS. Press <RETURN>\r\n"},
      {"the program's name, UTF-8", "by\a\r\x1b[2Jte", "", "C.UTF-8",
       "No help available for command BY\u2022\u266a\u2190[2JTE. Press <RETURN>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    std::string program = folder.File(c.programName);
    std::filesystem::copy_file(BYTELENS_BINARY, program);
    std::vector<std::string> environment = {std::string("LC_ALL=") + c.locale};
    if (!c.helpDir.empty()) environment.push_back("HELPDIR=" + c.helpDir);
    TerminalRun run = RunOnTerminal(program, environment, "<RETURN>", {"\x1b[A x", "\r"});
    ASSERT_TRUE(run.waited) << test_support::Shown(run.written);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.written.find(c.shown), std::string::npos) << test_support::Shown(run.written);
    EXPECT_EQ(test_support::FirstRawControl(run.written, std::string_view(c.locale) == "C.UTF-8"), "");
    // The acting codes the first check lets pass: only the line end's CR LF.
    EXPECT_EQ(run.written.find('\a'), std::string::npos) << test_support::Shown(run.written);
    for (std::size_t at = run.written.find('\r'); at != std::string::npos;
         at = run.written.find('\r', at + 1))
      EXPECT_EQ(run.written.substr(at, 2), "\r\n") << test_support::Shown(run.written);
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

// run.sh in the folder: the terminal's modes before and after a run of the
// program (with the redirect behind it), and its exit status, in files there.
void WriteRunScript(const TempDir& folder, std::string_view redirect) {
  std::string script = "cd " + folder.Path() + "\n" + "stty -g > before\n" + "'" +
                       std::string(BYTELENS_BINARY) + "'" + std::string(redirect) + "\n" +
                       "echo $? > status.tmp && mv status.tmp status\n" + "stty -g > after\n" +
                       "exec sleep 600\n";
  test_support::WriteFile(folder.File("run.sh"), script);
}

TEST(CliHelp, PagesInARealTerminal) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoTmuxUnderEmulator;
  std::string tmux = FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  std::string helpPath = std::filesystem::path(BYTELENS_BINARY).parent_path() / "bytelens.hlp";
  std::vector<std::vector<std::string>> pages = PagesOf(test_support::ReadFile(helpPath));
  ASSERT_GE(pages.size(), 2u);

  TempDir folder;
  WriteRunScript(folder, "");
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
  ASSERT_TRUE(Eventually([&] {
    return std::filesystem::exists(folder.File("after")) &&
           !test_support::ReadFile(folder.File("after")).empty();
  })) << "Esc did not end the program";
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

// In a real terminal with standard error sent elsewhere (bytelens
// 2>help.txt): no one sees a page, so none is drawn and no key is awaited;
// the file gets the text whole, the terminal nothing, its modes stay.
TEST(CliHelp, StandardErrorRedirectedInARealTerminal) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoTmuxUnderEmulator;
  std::string tmux = FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  std::string helpPath = std::filesystem::path(BYTELENS_BINARY).parent_path() / "bytelens.hlp";
  TempDir folder;
  WriteRunScript(folder, " 2>help.txt");
  TmuxSession session(tmux, folder, "redirected");
  test_support::RunResult started = session.Run(
      {"new-session", "-d", "-s", "redirected", "-x", "80", "-y", "25", "sh " + folder.File("run.sh")});
  ASSERT_EQ(started.exitStatus, 0) << started.standardError;
  ASSERT_TRUE(Eventually([&] {
    return std::filesystem::exists(folder.File("after")) &&
           !test_support::ReadFile(folder.File("after")).empty();
  })) << "the program waited for no one";
  EXPECT_EQ(test_support::ReadFile(folder.File("status")), "0\n");
  EXPECT_EQ(test_support::ReadFile(folder.File("help.txt")), WholeTextOf(test_support::ReadFile(helpPath)));
  for (const std::string& row : RowsOf(session)) EXPECT_EQ(row, "");
  EXPECT_EQ(test_support::ReadFile(folder.File("after")), test_support::ReadFile(folder.File("before")));
}

}  // namespace
