// SPDX-License-Identifier: MIT
// Signals through the built program: the ends by SIGINT, SIGTERM, SIGHUP
// and SIGQUIT while a write waits on a reader that does not read, SIGPIPE
// and the signals a caller left ignored, the time zone loaded at start, and
// in a real terminal (tmux, an interactive shell with job control) the
// terminal given back and taken back on a stop, a continue, a resize and the
// signals that end the pager.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using test_support::AfterFirstLine;
using test_support::Child;
using test_support::CloseIfOpen;
using test_support::Eventually;
using test_support::FindOnPath;
using test_support::ReadToEnd;
using test_support::SpawnOptions;
using test_support::TempDir;
using test_support::TmuxSession;

// A dump far longer than the output buffer, of bytes with no repeated line.
constexpr std::size_t kInputSize = 60000;
// One page: the program's first write fills it and waits.
constexpr int kPipeRoom = 4096;

std::string SignalName(int signalNumber) { return sigabbrev_np(signalNumber); }

// The dump of the whole input behind its first line (which holds the time).
std::string WholeDump(const TempDir& folder) {
  test_support::RunResult whole = test_support::RunBytelens({folder.File("in.bin"), "/N:99999"});
  EXPECT_EQ(whole.exitStatus, 0);
  return AfterFirstLine(whole.standardOutput);
}

// The program dumping the input into a pipe of one page that the test does
// not read; returns once the pipe is full, so the program waits in a write.
Child StartBlockedDump(const TempDir& folder, SpawnOptions options) {
  options.outputPipeSize = kPipeRoom;
  Child child = test_support::Spawn(BYTELENS_BINARY, {folder.File("in.bin"), "/N:99999"}, options);
  CloseIfOpen(child.input);
  CloseIfOpen(child.inputRead);
  bool full = Eventually([&] {
    int unread = 0;
    return ioctl(child.output, FIONREAD, &unread) == 0 && unread >= kPipeRoom;
  });
  EXPECT_TRUE(full) << "the program never filled the pipe";
  return child;
}

bool IsPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

// The ends while a write waits on a reader that does not read: SIGINT is
// Ctrl-Break (status 255, "^C"), the others death by the signal. What the
// channel holds goes out within a second: to a reader that reads again, all
// of it, so the output is a prefix of the dump that ends at a line end and
// holds more than the pipe did; to one that never reads, the program ends
// all the same, its output a prefix.
TEST(CliSignals, AnEndWhileAWriteWaitsKeepsWhatTheChannelHolds) {
  struct Case {
    int signalNumber;
    bool readerReadsAgain;
  };
  const Case cases[] = {
      {SIGINT, true}, {SIGINT, false}, {SIGTERM, true}, {SIGTERM, false},
      {SIGHUP, true}, {SIGHUP, false}, {SIGQUIT, true}, {SIGQUIT, false},
  };
  TempDir folder;
  test_support::WriteFile(folder.File("in.bin"), test_support::RandomBytes(kInputSize, 20));
  const std::string dump = WholeDump(folder);
  for (const Case& c : cases) {
    SCOPED_TRACE(SignalName(c.signalNumber) +
                 (c.readerReadsAgain ? ", the reader reads again" : ", a reader that never reads"));
    SpawnOptions options;
    options.noCoreFile = true;
    Child child = StartBlockedDump(folder, options);
    ASSERT_EQ(kill(child.pid, c.signalNumber), 0);
    std::string output;
    if (c.readerReadsAgain) output = ReadToEnd(child.output);
    int status = test_support::WaitForChild(child.pid);
    output += ReadToEnd(child.output);
    std::string errors = ReadToEnd(child.errors);
    CloseIfOpen(child.output);
    CloseIfOpen(child.errors);

    if (c.signalNumber == SIGINT) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "wait status " << status;
      EXPECT_EQ(errors, "^C\r\n");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << "wait status " << status;
      EXPECT_EQ(test_support::WithoutEmulatorNotes(errors), "");
    }
    std::string rest = AfterFirstLine(output);
    EXPECT_TRUE(IsPrefix(rest, dump)) << "the output is no prefix of the dump";
    EXPECT_LT(rest.size(), dump.size());
    if (c.readerReadsAgain) {
      EXPECT_TRUE(output.ends_with("\r\n")) << "the output ends inside a line";
      EXPECT_GT(output.size(), static_cast<std::size_t>(kPipeRoom)) << "the channel's lines were dropped";
    }
  }
}

// SIGPIPE as the caller left it, blocked or ignored: a reader that goes away
// ends the program quietly by SIGPIPE, with no report.
TEST(CliSignals, AReaderThatGoesAwayEndsTheProgramBySigpipe) {
  struct Case {
    const char* name;
    std::vector<int> ignored;
    std::vector<int> blocked;
  };
  const Case cases[] = {
      {"SIGPIPE at its default", {}, {}},
      {"SIGPIPE blocked", {}, {SIGPIPE}},
      {"SIGPIPE ignored", {SIGPIPE}, {}},
  };
  TempDir folder;
  test_support::WriteFile(folder.File("in.bin"), test_support::RandomBytes(kInputSize, 21));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpawnOptions options;
    options.ignoredSignals = c.ignored;
    options.blockedSignals = c.blocked;
    Child child = StartBlockedDump(folder, options);
    CloseIfOpen(child.output);
    int status = test_support::WaitForChild(child.pid);
    std::string errors = ReadToEnd(child.errors);
    CloseIfOpen(child.errors);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "wait status " << status;
    EXPECT_EQ(errors, "");
  }
}

// A signal that the caller left ignored stays ignored (nohup, a background
// job): the program goes on and ends normally with the whole dump.
TEST(CliSignals, ASignalTheCallerIgnoredStaysIgnored) {
  TempDir folder;
  test_support::WriteFile(folder.File("in.bin"), test_support::RandomBytes(kInputSize, 22));
  const std::string dump = WholeDump(folder);
  for (int signalNumber : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(SignalName(signalNumber));
    SpawnOptions options;
    options.ignoredSignals = {signalNumber};
    Child child = StartBlockedDump(folder, options);
    ASSERT_EQ(kill(child.pid, signalNumber), 0);
    std::string output = ReadToEnd(child.output);
    int status = test_support::WaitForChild(child.pid);
    CloseIfOpen(child.output);
    CloseIfOpen(child.errors);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_TRUE(AfterFirstLine(output) == dump) << "the dump is not whole";
  }
}

// With no descriptor free once the input is open (ulimit -n 4), the
// header's time is still local: the zone was loaded at start. The zone is
// 5:45 ahead of UTC all year, so its time is never UTC's; the check only
// asks that the header's minute lies within the run, not how long it took.
TEST(CliSignals, TheZoneIsLoadedAtStart) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoDescriptorLimitUnderEmulator;
  const char* zone = "Asia/Kathmandu";
  constexpr std::time_t kZoneOffset = 5 * 3600 + 45 * 60;
  if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone))
    GTEST_SKIP() << "no zone file for " << zone << " (the tzdata package)";
  TempDir folder;
  test_support::WriteFile(folder.File("in.bin"), "some bytes");
  test_support::RunOptions options;
  options.environment = {"LC_ALL=C.UTF-8", std::string("TZ=") + zone};
  // A DOS name: its header is textual and needs no descriptor (a host
  // path's names its real folder, which takes one).
  options.workingDirectory = folder.Path();
  std::time_t before = std::time(nullptr);
  test_support::RunResult run = test_support::Run(
      "/bin/sh", {"-c", "ulimit -n 4 && exec \"$0\" \"$1\"", BYTELENS_BINARY, "in.bin"}, options);
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.exitStatus, 0) << run.standardError;
  std::smatch at;
  const std::string first = run.standardOutput.substr(0, run.standardOutput.find("\r\n"));
  ASSERT_TRUE(std::regex_search(first, at, std::regex("At: (\\d{4})-(\\d\\d)-(\\d\\d)  (\\d\\d):(\\d\\d)")))
      << first;
  std::tm shown{};
  shown.tm_year = std::stoi(at[1]) - 1900;
  shown.tm_mon = std::stoi(at[2]) - 1;
  shown.tm_mday = std::stoi(at[3]);
  shown.tm_hour = std::stoi(at[4]);
  shown.tm_min = std::stoi(at[5]);
  // The header's minute as a moment: it must overlap the run.
  std::time_t minute = timegm(&shown) - kZoneOffset;
  EXPECT_TRUE(minute <= after && minute + 60 > before) << "the header shows " << first;
}

// --- In a real terminal -------------------------------------------------

constexpr std::string_view kPrompt =
    "  Press 'PgDn' for next page 'PgUp' for previous, 'Esc' to exit Help file.";
const std::vector<std::string> kPage = {"     page one, line 1", "     page one, line 2"};

std::string RightTrimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The pane's rows without the blanks they end in.
std::vector<std::string> RowsOf(const TmuxSession& session) {
  std::vector<std::string> rows = session.Screen();
  for (std::string& row : rows) row = RightTrimmed(row);
  return rows;
}

bool PageShown(const TmuxSession& session) {
  std::vector<std::string> rows = RowsOf(session);
  return rows.size() >= 25 && rows[0] == kPage[0] && rows[1] == kPage[1] && rows[2].empty() &&
         rows[24] == kPrompt && session.KeyAwaited();
}

bool OnScreen(const TmuxSession& session, std::string_view text) {
  for (const std::string& row : RowsOf(session))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

// The process whose parent is the given one (the shell's one job).
pid_t ChildOf(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) return std::stoi(name);
  }
  return -1;
}

char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// An interactive shell with job control (sh -i) in a tmux pane, in a
// folder with a help file of one short page.
class ShellPane {
 public:
  ShellPane(const std::string& tmux, const std::string& name) : session_(tmux, folder_, name) {
    test_support::WriteFile(folder_.File("bytelens.hlp"),
                            kPage[0].substr(5) + "\r\n" + kPage[1].substr(5) + "\r\n.PA\r\npage two\r\n");
    std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + folder_.Path() +
                        " LC_ALL=C.UTF-8 'PS1=$ ' HELPDIR=" + folder_.Path() + "/ sh -i";
    test_support::RunResult started =
        session_.Run({"new-session", "-d", "-s", name, "-x", "80", "-y", "25", "-c", folder_.Path(), shell});
    EXPECT_EQ(started.exitStatus, 0) << started.standardError;
    EXPECT_TRUE(Eventually([&] { return OnScreen(session_, "$"); })) << "the shell never prompted";
  }

  TmuxSession& Session() { return session_; }
  const TempDir& Folder() const { return folder_; }

  void Type(const std::string& keys) { session_.Run({"send-keys", "-t", session_.Name(), keys}); }
  void Line(const std::string& line) { session_.Run({"send-keys", "-t", session_.Name(), line, "Enter"}); }

  // A shell command line whose output goes to a file: true once the file
  // is there, written whole.
  bool Run(const std::string& line, const std::string& file) {
    Line(line + " > " + file + ".tmp && mv " + file + ".tmp " + file);
    return Eventually([&] { return std::filesystem::exists(folder_.File(file)); });
  }
  std::string Read(const std::string& file) const { return test_support::ReadFile(folder_.File(file)); }

  pid_t Program() const {
    std::vector<std::string> shell = test_support::SplitLines(
        session_.Run({"display-message", "-p", "-t", session_.Name(), "#{pane_pid}"}).standardOutput, "\n");
    return shell.empty() ? -1 : ChildOf(std::stoi(shell[0]));
  }

 private:
  TempDir folder_;
  TmuxSession session_;
};

// Ctrl-Z at the pager's key read and SIGTSTP from outside stop the program
// with the terminal's modes given back (the shell reads a command line
// again); fg takes raw mode back and draws the page again. Continued in the
// background (bg), the program draws nothing and stops again at its read,
// until fg. Esc then ends it with the modes as they were.
TEST(CliSignals, StopAndContinueGiveBackAndTakeBackTheTerminal) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoTmuxUnderEmulator;
  std::string tmux = FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  ShellPane pane(tmux, "stops");
  ASSERT_TRUE(pane.Run("stty -g", "before"));
  pane.Line(std::string("'") + BYTELENS_BINARY + "'");
  ASSERT_TRUE(Eventually([&] { return PageShown(pane.Session()); })) << "the page was never shown";
  pid_t program = pane.Program();
  ASSERT_GT(program, 0);

  struct Stop {
    const char* name;
    bool key;  // Ctrl-Z typed; otherwise SIGTSTP sent
  };
  const Stop stops[] = {{"Ctrl-Z", true}, {"SIGTSTP", false}};
  int round = 0;
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    std::string file = "stopped" + std::to_string(++round);
    if (stop.key) {
      pane.Type("C-z");
    } else {
      ASSERT_EQ(kill(program, SIGTSTP), 0);
    }
    ASSERT_TRUE(Eventually([&] { return StateOf(program) == 'T'; })) << "the program did not stop";
    ASSERT_TRUE(pane.Run("stty -g", file)) << "the shell got no command line: the terminal stayed raw";
    EXPECT_EQ(pane.Read(file), pane.Read("before"));
    pane.Line("fg");
    EXPECT_TRUE(Eventually([&] { return PageShown(pane.Session()); })) << "fg did not draw the page again";
  }

  // In the background: nothing drawn, stopped again by its read. The screen
  // is cleared first, so a page drawn in the background would take the
  // place of the mark.
  ASSERT_EQ(kill(program, SIGTSTP), 0);
  ASSERT_TRUE(Eventually([&] { return StateOf(program) == 'T'; }));
  pane.Line("printf '\\033[H\\033[2J'; echo behind");
  ASSERT_TRUE(Eventually([&] {
    std::vector<std::string> rows = RowsOf(pane.Session());
    return !rows.empty() && rows[0] == "behind";
  }));
  pane.Line("bg");
  int attempt = 0;
  ASSERT_TRUE(Eventually([&] {
    std::string file = "jobs" + std::to_string(++attempt);
    return pane.Run("jobs", file) && pane.Read(file).find("tty input") != std::string::npos;
  })) << "the program did not stop at its read in the background";
  ASSERT_TRUE(pane.Run("stty -g", "background"));
  EXPECT_EQ(pane.Read("background"), pane.Read("before"));
  EXPECT_TRUE(OnScreen(pane.Session(), "behind")) << "the program drew in the background";
  pane.Line("fg");
  EXPECT_TRUE(Eventually([&] { return PageShown(pane.Session()); })) << "fg did not draw the page again";

  pane.Type("Escape");
  ASSERT_TRUE(Eventually([&] { return StateOf(program) == '?'; })) << "Esc did not end the program";
  ASSERT_TRUE(pane.Run("stty -g", "after"));
  EXPECT_EQ(pane.Read("after"), pane.Read("before"));
}

// A resize while the page is shown draws it again for the new rows: on 20
// rows the prompt's row 25 lies off the screen, so the prompt follows the
// page where the cursor stands.
TEST(CliSignals, AResizeDrawsThePageAgain) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoTmuxUnderEmulator;
  std::string tmux = FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  ShellPane pane(tmux, "resize");
  pane.Line(std::string("'") + BYTELENS_BINARY + "'");
  ASSERT_TRUE(Eventually([&] { return PageShown(pane.Session()); })) << "the page was never shown";
  TmuxSession& session = pane.Session();
  session.Run({"resize-window", "-t", session.Name(), "-y", "20"});
  EXPECT_TRUE(Eventually([&] {
    std::vector<std::string> rows = RowsOf(session);
    return rows.size() == 20 && rows[0] == kPage[0] && rows[1] == kPage[1] && rows[2] == kPrompt.substr(2);
  })) << "the page was not drawn again for 20 rows";
  pane.Type("Escape");
}

// The signals that end the pager at once, or after the end's steps, under
// a shell that repairs nothing: the terminal's modes are as before, and the
// program died by the signal.
TEST(CliSignals, EverySignalThatEndsThePagerGivesBackTheTerminal) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoTmuxUnderEmulator;
  std::string tmux = FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  ShellPane pane(tmux, "ends");
  pane.Line("ulimit -c 0");
  ASSERT_TRUE(pane.Run("stty -g", "before"));
  int round = 0;
  for (int signalNumber : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGABRT, SIGTERM}) {
    SCOPED_TRACE(SignalName(signalNumber));
    std::string file = "status" + std::to_string(++round);
    pane.Line(std::string("'") + BYTELENS_BINARY + "'; echo $? > " + file);
    ASSERT_TRUE(Eventually([&] { return PageShown(pane.Session()); })) << "the page was never shown";
    pid_t program = pane.Program();
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, signalNumber), 0);
    ASSERT_TRUE(Eventually([&] { return !pane.Read(file).empty(); })) << "the program did not end";
    EXPECT_EQ(pane.Read(file), std::to_string(128 + signalNumber) + "\n");
    std::string modes = "modes" + std::to_string(round);
    ASSERT_TRUE(pane.Run("stty -g", modes)) << "the shell got no command line: the terminal stayed raw";
    EXPECT_EQ(pane.Read(modes), pane.Read("before"));
  }
}

}  // namespace
