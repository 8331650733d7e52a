// SPDX-License-Identifier: MIT
// The program's ends behind redirects, through the built program: where the
// run-time error report shows when the standard output is no terminal, is
// the console's own file, or is a terminal; and a standard descriptor that
// is closed when the program starts.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::AfterFirstLine;
using test_support::Shown;
using test_support::TempDir;

const std::regex kRunTimeError("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

// A text that is exactly one report line, the line in words behind it, or
// both: the report's number, then " + " and the words (without their LF
// alone) where they follow; "" for no text, "?" for any other.
std::string Reported(const std::string& text) {
  if (text.empty()) return "";
  std::smatch report;
  std::string number;
  std::string rest = text;
  if (std::regex_search(text, report, kRunTimeError, std::regex_constants::match_continuous)) {
    number = report[1].str();
    rest = report.suffix().str();
  }
  if (rest.empty()) return number;
  if (!rest.starts_with("bytelens: ") || !rest.ends_with("\n") ||
      rest.find_first_of("\r\n") != rest.size() - 1)
    return "?";
  return number + " + " + rest.substr(0, rest.size() - 1);
}

// The line in words of a report for the unreadable input.
constexpr const char* kUnreadableWords = "bytelens: read error on C:\\proc\\self\\mem: Input/output error";

bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// An input whose read fails (EIO) at the open, before anything of the dump
// is written: the report is all the standard output gets.
constexpr const char* kUnreadable = "C:\\proc\\self\\mem";

// The shell runs the program with the redirects given; the report shows on
// the standard output once, and on the console unless the standard output
// is a terminal or the console's very file; the line in words always goes to
// the console.
TEST(CliEnds, TheReportShowsOnTheConsoleWhenTheStandardOutputIsNoTerminal) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  struct Case {
    const char* name;
    const char* redirects;  // behind the program's words
    std::string output;     // the report on the standard output pipe
    std::string errors;     // on the standard error pipe
    const char* file;       // in out.txt, nullptr: no such file
  };
  const std::string both = std::string("030 + ") + kUnreadableWords;
  const Case cases[] = {
      {"standard output a pipe", "", "030", both, nullptr},
      {"standard output a file", "> out.txt", "", both, "030"},
      {"2>&1 into a file", "> out.txt 2>&1", "", "", both.c_str()},
      {"2>&1 into the pipe", "2>&1", both, "", nullptr},
  };
  for (const Case& c : cases) {
    TempDir folder;
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    test_support::RunResult result = test_support::Run(
        "/bin/sh", {"-c", std::string("exec \"$0\" '") + kUnreadable + "' " + c.redirects, BYTELENS_BINARY},
        options);
    EXPECT_EQ(result.exitStatus, 30) << c.name;
    EXPECT_EQ(Reported(result.standardOutput), c.output) << c.name << ": " << Shown(result.standardOutput);
    EXPECT_EQ(Reported(result.standardError), c.errors) << c.name << ": " << Shown(result.standardError);
    if (c.file != nullptr) {
      std::string file = test_support::ReadFile(folder.File("out.txt"));
      EXPECT_EQ(Reported(file), c.file) << c.name << ": " << Shown(file);
    }
  }
}

// On a terminal the report stays where it was designed to be: the standard
// output, once; the console (here a pipe) gets the line in words only.
TEST(CliEnds, OnATerminalTheReportShowsOnce) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  test_support::SpawnOptions options;
  options.terminal = true;
  // Standard output to the terminal, standard error to the pipe.
  test_support::Child child = test_support::Spawn(
      "/bin/sh", {"-c", "exec \"$0\" \"$1\" 3>&1 1>&2 2>&3 3>&-", BYTELENS_BINARY, kUnreadable}, options);
  std::string written;
  test_support::ReadUntil(child.errors, written, [&](const std::string&) { return Ended(child.pid); });
  written += test_support::ReadToEnd(child.errors);
  EXPECT_EQ(test_support::WaitForExit(child.pid), 30);
  std::string errors = test_support::ReadToEnd(child.output);
  test_support::CloseIfOpen(child.output);
  test_support::CloseIfOpen(child.errors);
  EXPECT_EQ(Reported(written), "030") << Shown(written);
  EXPECT_EQ(Reported(errors), std::string(" + ") + kUnreadableWords) << Shown(errors);
}

// A standard descriptor closed by the shell: no file the program opens
// takes its number, and a dump to a closed standard output is error 6
// (invalid handle), reported on the console.
TEST(CliEnds, AClosedStandardDescriptorKeepsItsNumber) {
  struct Case {
    const char* name;
    const char* command;  // behind the program
    int status;
    const char* errors;          // the report and its line in words on standard error, "" none
    bool outputFile;             // out.txt holds the dump of x.bin
    const char* standardOutput;  // behind the first line
  };
  TempDir folder;
  test_support::WriteFile(folder.File("x.bin"), "some bytes");
  const std::string dump = AfterFirstLine(test_support::RunBytelens({folder.File("x.bin")}).standardOutput);
  const std::string empty = "    Of file: " + folder.DosPath() + "\r\n --- EOF --- \r\n";
  const Case cases[] = {
      {"a dump to a closed standard output", "x.bin >&-", 6,
       "006 + bytelens: write error on standard output: standard output is closed", false, ""},
      {"a named output with the standard output closed", "x.bin out.txt >&-", 0, "", true, ""},
      {"a closed standard input is empty", "/N:30 <&-", 0, "", false, empty.c_str()},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(folder.File("out.txt"));
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    test_support::RunResult result = test_support::Run(
        "/bin/sh", {"-c", std::string("exec \"$0\" ") + c.command, BYTELENS_BINARY}, options);
    EXPECT_EQ(result.exitStatus, c.status) << c.name << ": " << Shown(result.standardOutput);
    EXPECT_EQ(Reported(result.standardError), c.errors) << c.name << ": " << Shown(result.standardError);
    EXPECT_EQ(Shown(AfterFirstLine(result.standardOutput)), Shown(c.standardOutput)) << c.name;
    if (c.outputFile) {
      EXPECT_EQ(AfterFirstLine(test_support::ReadFile(folder.File("out.txt"))), dump) << c.name;
    }
  }
}

}  // namespace
