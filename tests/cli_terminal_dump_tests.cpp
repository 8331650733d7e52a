// SPDX-License-Identifier: MIT
// The dump on a terminal, through the built program: bytes 128..255 of the
// character-name line as code page 437 glyphs, one cell each, a UTF-8 name
// in the header as it is, and no byte of a file or a name acting on the
// terminal, on standard output and on an output named as a terminal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace {

using test_support::Shown;
using test_support::TempDir;

// The bytes 80 81 82 B0 DB E9 FF 9B C3 A9: high bytes that start no UTF-8
// sequence, a C1 code, and a pair that would be "é" in UTF-8.
const std::string kHighBytes = "\x80\x81\x82\xb0\xdb\xe9\xff\x9b\xc3\xa9";
const std::string kHighByteLine = "       1:  80  81  82  B0  DB  E9  FF  9B  C3  A9";
// Ten blanks, then each glyph in its field of four cells: a blank, the
// glyph and two blanks, so the glyph stands under its byte's first digit.
const std::string kHighNameLine = "           Ç   ü   é   ░   █   Θ   \u00a0   ¢   ├   ⌐  ";

bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct TerminalRun {
  std::string written;  // what the terminal got
  std::string output;   // the standard output pipe
  int status = -1;
};

// Runs the program with its standard error (and, through the shell, its
// standard output when toTerminal) on a new pseudo-terminal.
TerminalRun RunOnTerminal(const std::string& folder, const std::vector<std::string>& arguments,
                          bool toTerminal, const std::string& locale = "C.UTF-8") {
  test_support::SpawnOptions options;
  options.terminal = true;
  options.environment = {"LC_ALL=" + locale};
  options.workingDirectory = folder;
  std::vector<std::string> words = {"-c", toTerminal ? "exec \"$0\" \"$@\" >&2" : "exec \"$0\" \"$@\"",
                                    BYTELENS_BINARY};
  words.insert(words.end(), arguments.begin(), arguments.end());
  test_support::Child child = test_support::Spawn("/bin/sh", words, options);
  TerminalRun run;
  test_support::ReadUntil(child.errors, run.written, [&](const std::string&) { return Ended(child.pid); });
  run.written += test_support::ReadToEnd(child.errors);
  run.status = test_support::WaitForExit(child.pid);
  run.output = test_support::ReadToEnd(child.output);
  test_support::CloseIfOpen(child.output);
  test_support::CloseIfOpen(child.errors);
  return run;
}

// The lines of a dump behind its header.
std::vector<std::string> DumpLines(const std::string& written) {
  std::vector<std::string> lines = test_support::SplitLines(written, "\r\n");
  return lines.size() > 2 ? std::vector<std::string>(lines.begin() + 2, lines.end())
                          : std::vector<std::string>{};
}

// The same file to standard output on a terminal, to an output named as a
// terminal, and to a pipe: glyphs on the terminal, the bytes to the pipe.
TEST(CliTerminalDump, HighBytesShowAsCodePage437Glyphs) {
  TempDir folder;
  test_support::WriteFile(folder.File("x.bin"), kHighBytes);
  const std::string bytesNames =
      "           \x80   \x81   \x82   \xb0   \xdb   \xe9   \xff   \x9b   \xc3   \xa9  ";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool toTerminal;
    std::string nameLine;
  };
  const Case cases[] = {
      {"standard output a terminal", {"x.bin"}, true, kHighNameLine},
      {"an output named as a terminal", {"x.bin", "/dev/tty"}, false, kHighNameLine},
      {"a pipe gets the bytes", {"x.bin"}, false, bytesNames},
  };
  for (const Case& c : cases) {
    TerminalRun run = RunOnTerminal(folder.Path(), c.arguments, c.toTerminal);
    EXPECT_EQ(run.status, 0) << c.name << ": " << Shown(run.written);
    const std::string& dump = c.nameLine == bytesNames ? run.output : run.written;
    std::vector<std::string> lines = DumpLines(dump);
    ASSERT_EQ(lines.size(), 3u) << c.name << ": " << Shown(dump);
    EXPECT_EQ(lines[0], kHighByteLine) << c.name;
    EXPECT_EQ(Shown(lines[1]), Shown(c.nameLine)) << c.name;
    EXPECT_EQ(lines[2], " --- EOF --- ") << c.name;
  }
}

// Outside UTF-8 the locale's character set decides what a byte above 127
// shows: the C locale's ASCII has none of them (a UTF-8 terminal would
// swallow them raw, and the columns would slip), ISO-8859-1 has its letters
// and signs, not its C1 controls.
TEST(CliTerminalDump, HighBytesInASingleByteLocale) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoSingleByteLocaleUnderEmulator;
  TempDir folder;
  test_support::WriteFile(folder.File("x.bin"), kHighBytes);
  struct Case {
    const char* locale;
    std::string nameLine;
  };
  const Case cases[] = {
      {"C", "           ?   ?   ?   ?   ?   ?   ?   ?   ?   ?  "},
      {"POSIX", "           ?   ?   ?   ?   ?   ?   ?   ?   ?   ?  "},
      {"de_DE.ISO-8859-1", "           ?   ?   ?   \xb0   \xdb   \xe9   \xff   ?   \xc3   \xa9  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    // The last case: C and POSIX were checked when it is skipped.
    bool installed = setlocale(LC_CTYPE, c.locale) != nullptr;
    setlocale(LC_CTYPE, "C");
    if (!installed) GTEST_SKIP() << c.locale << " is not installed";
    for (bool toTerminal : {true, false}) {
      std::vector<std::string> arguments = {"x.bin"};
      if (!toTerminal) arguments.push_back("/dev/tty");
      TerminalRun run = RunOnTerminal(folder.Path(), arguments, toTerminal, c.locale);
      EXPECT_EQ(run.status, 0) << Shown(run.written);
      std::vector<std::string> lines = DumpLines(run.written);
      ASSERT_EQ(lines.size(), 3u) << Shown(run.written);
      EXPECT_EQ(lines[0], kHighByteLine);
      EXPECT_EQ(Shown(lines[1]), Shown(c.nameLine));
    }
  }
}

// Every byte value in the file, and a folder whose name holds an escape
// sequence, a bell, a backspace, a C1 code and a valid UTF-8 name (the
// current folder: such a name cannot be typed as one word): on the terminal
// only text and line ends, the UTF-8 name as it is.
TEST(CliTerminalDump, NoByteOfAFileOrANameActsOnTheTerminal) {
  TempDir folder;
  const std::string hostile =
      "e\x1b]0;X\x07\x08\x9b"
      "2J caf\xc3\xa9";
  std::filesystem::create_directory(folder.File(hostile));
  std::string all;
  for (int code = 0; code < 256; ++code) all += static_cast<char>(code);
  test_support::WriteFile(folder.File(hostile + "/f.bin"), all + "\xc2\x9b\xe2\x80\xae");
  for (bool toTerminal : {true, false}) {
    std::vector<std::string> arguments = {"f.bin", "/N:300"};
    if (!toTerminal) arguments.push_back("/dev/tty");
    TerminalRun run = RunOnTerminal(folder.File(hostile), arguments, toTerminal);
    SCOPED_TRACE(toTerminal ? "standard output" : "/dev/tty");
    EXPECT_EQ(run.status, 0) << Shown(run.written);
    EXPECT_EQ(test_support::FirstRawControl(run.written, true), "");
    EXPECT_EQ(run.written.find_first_of("\a\b"), std::string::npos) << Shown(run.written);
    std::vector<std::string> lines = test_support::SplitLines(run.written, "\r\n");
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" CAF\xc3\xa9\\F.BIN"), std::string::npos) << Shown(lines[1]);
    // The 256 byte lines and name lines, the end mark.
    EXPECT_EQ(lines.size(), 2u + 2 * 18 + 1) << Shown(run.written);
  }
}

// In a real terminal (tmux): each glyph takes one cell, so the name line's
// fields stand under the byte line's, and a mark written in column 51 of
// the name line's row, behind its 50 cells, stands right behind them.
TEST(CliTerminalDump, EachGlyphTakesOneCell) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoTmuxUnderEmulator;
  std::string tmux = test_support::FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  TempDir folder;
  test_support::WriteFile(folder.File("x.bin"), kHighBytes);
  test_support::WriteFile(folder.File("run.sh"), "cd " + folder.Path() + "\n'" + BYTELENS_BINARY +
                                                     "' x.bin\necho $? > status.tmp\n"
                                                     "printf '\\033[4;51H|' && mv status.tmp status\n"
                                                     "exec sleep 600\n");
  test_support::TmuxSession session(tmux, folder, "terminal-dump");
  test_support::RunResult started = session.Run(
      {"new-session", "-d", "-s", session.Name(), "-x", "80", "-y", "25", "sh " + folder.File("run.sh")});
  ASSERT_EQ(started.exitStatus, 0) << started.standardError;
  ASSERT_TRUE(test_support::Eventually([&] {
    std::vector<std::string> screen = session.Screen();
    return std::filesystem::exists(folder.File("status")) && screen.size() > 3 &&
           screen[3].find('|') != std::string::npos;
  }));
  EXPECT_EQ(test_support::ReadFile(folder.File("status")), "0\n");
  std::vector<std::string> screen = session.Screen();
  ASSERT_GE(screen.size(), 5u);
  EXPECT_EQ(screen[2], kHighByteLine);
  EXPECT_EQ(Shown(screen[3].substr(0, screen[3].find_last_not_of(' ') + 1)), Shown(kHighNameLine + "|"));
  EXPECT_EQ(screen[4], " --- EOF ---");
}

}  // namespace
