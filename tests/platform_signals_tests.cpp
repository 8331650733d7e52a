// SPDX-License-Identifier: MIT
// The signals in process: the dispositions set at start as the caller left
// them, and the writes of an end through the system-call table: bound to the
// end's second, in pieces that end at line ends, never started again after
// a signal once an end is under way.
#include "platform/process/signals.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/system_calls.h"
#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/program.h"
#include "platform/files/files.h"
#include "test_support.h"

namespace {

struct Host {
  std::vector<std::size_t> pieces;  // what each write was asked to take
  int writes = 0;
  int polls = 0;
  short ready = POLLOUT;  // what poll reports; 0: the second runs out
  bool startEndAtFirstWrite = false;
};
Host host;

ssize_t RecordedWrite(int, const void*, std::size_t size) {
  ++host.writes;
  host.pieces.push_back(size);
  if (host.writes > 1000) {  // a write started again without end
    errno = EIO;
    return -1;
  }
  if (host.startEndAtFirstWrite && host.writes == 1) {
    // A signal came during the write, and its handler started an end.
    platform::StartEndSecond();
    errno = EINTR;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

int ReportedPoll(pollfd* descriptors, nfds_t, int) {
  ++host.polls;
  descriptors[0].revents = host.ready;
  return host.ready == 0 ? 0 : 1;
}

class EndWrites : public testing::Test {
 protected:
  EndWrites() {
    host = Host{};
    calls_ = platform::HostSystemCalls();
    calls_.write = RecordedWrite;
    calls_.poll = ReportedPoll;
    platform::UseSystemCalls(&calls_);
  }
  ~EndWrites() override {
    platform::UseSystemCalls(nullptr);
    platform::EndSecondOver();
  }
  platform::DosError Write(const std::string& bytes) {
    return platform::WriteFile(platform::FileHandle{1, true}, bytes.data(), bytes.size()).error;
  }

 private:
  platform::SystemCalls calls_{};
};

// Lines of 100 bytes, the last one ended.
std::string Lines(int count) {
  std::string text;
  for (int line = 0; line < count; ++line) text += std::string(99, 'a' + line % 26) + "\n";
  return text;
}

TEST_F(EndWrites, AWriteASignalInterruptsStartsAgainOnlyWithoutAnEnd) {
  EXPECT_EQ(Write("abc"), platform::kNoError);
  EXPECT_EQ(host.writes, 1);

  host = Host{};
  host.startEndAtFirstWrite = true;
  host.ready = 0;  // the reader takes nothing within the second
  EXPECT_EQ(Write(Lines(3)), platform::kDiskWriteFault);
  EXPECT_EQ(host.writes, 1) << "the write started again after the signal";
  EXPECT_GE(host.polls, 1);
}

TEST_F(EndWrites, AnEndWritesPiecesThatEndAtLineEnds) {
  platform::StartEndSecond();
  const std::string text = Lines(100) + "no end";
  EXPECT_EQ(Write(text), platform::kNoError);
  std::size_t at = 0;
  for (std::size_t piece : host.pieces) {
    EXPECT_LE(piece, static_cast<std::size_t>(PIPE_BUF));
    at += piece;
    if (at <= text.size() - 6) {
      EXPECT_EQ(text[at - 1], '\n') << "a piece ends inside a line at " << at;
    }
  }
  EXPECT_EQ(at, text.size());
}

TEST_F(EndWrites, AnEndDropsWhatAGoneReaderCannotTake) {
  struct Case {
    const char* name;
    short ready;
  };
  const Case cases[] = {
      {"the second ran out", 0},
      {"the reader is gone", POLLOUT | POLLERR},
      {"a hang-up", POLLHUP},
  };
  for (const Case& c : cases) {
    host = Host{};
    host.ready = c.ready;
    platform::StartEndSecond();
    EXPECT_EQ(Write(Lines(2)), platform::kDiskWriteFault) << c.name;
    EXPECT_EQ(host.writes, 0) << c.name << ": written all the same";
  }
}

// A signal that comes while a write of the channel's flush is under way: as
// its handler would, the end is started and waits for that flush.
struct SignalInWrite {
  bool sent = false;
};
SignalInWrite signalInWrite;

ssize_t WriteWithASignal(int descriptor, const void* bytes, std::size_t size) {
  if (!signalInWrite.sent) {
    signalInWrite.sent = true;
    platform::EndBySignal(SIGTERM);
  }
  return write(descriptor, bytes, size);
}

// The channel's buffer full, to a regular file: its whole pages are being
// written when SIGTERM comes, so the end waits for that flush; the lines
// the flush kept back behind the page boundary go out too, before the
// program dies by the signal.
TEST(SignalEndDeathTest, AfterAFlushOfWholePagesTheLinesKeptBackGoOutToo) {
  test_support::TempDir folder;
  constexpr std::size_t kBuffer = 8192;
  const std::string committed = Lines(kBuffer / 100);
  EXPECT_EXIT(
      {
        static char buffer[kBuffer];
        if (platform::BindOutputToFile(folder.DosPath() + "OUT.TXT", buffer, sizeof buffer).error !=
            platform::kNoError)
          _exit(98);
        static platform::SystemCalls calls = platform::HostSystemCalls();
        calls.write = WriteWithASignal;
        platform::UseSystemCalls(&calls);
        for (int line = 0;; ++line) {
          char* room = platform::ReserveOutput(100);
          std::string text = Lines(line + 1).substr(static_cast<std::size_t>(line) * 100);
          for (std::size_t i = 0; i < text.size(); ++i) room[i] = text[i];
          platform::CommitOutput(100);
        }
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_TRUE(test_support::ReadFile(folder.File("out.txt")) == committed)
      << "the file holds " << test_support::ReadFile(folder.File("out.txt")).size() << " bytes, not the "
      << committed.size() << " committed";
}

// --- The end's bound under the seam's clock ---------------------------------

// A clock that moves only when the host is said to wait: a poll that finds
// no room waits its whole timeout; a write that the host holds waits until
// the end's timer fires. Every wait the end asks for is recorded with the
// time left of its second then, and whether SIGALRM was the end's own
// (handled and unblocked) at each write.
struct SeamClock {
  long long now = 1000000;  // milliseconds
  long long timerAt = -1;   // when the armed timer fires; -1 none
  std::vector<long long> pollTimeouts;
  std::vector<long long> timerValues;
  std::vector<long long> leftAtWait;  // beside each of both
  int disarms = 0;
  int writes = 0;
  bool alarmOwnedAtEveryWrite = true;
  std::size_t firstTake = 0;  // what the first write takes; the rest it holds
  bool holdEveryWrite = false;
  bool pollNeverReady = false;
  long long deadline = 0;
};
SeamClock seamClock;

int SeamTime(clockid_t, timespec* now) {
  now->tv_sec = static_cast<time_t>(seamClock.now / 1000);
  now->tv_nsec = static_cast<long>(seamClock.now % 1000 * 1000000);
  return 0;
}

int SeamPoll(pollfd* descriptors, nfds_t, int timeout) {
  seamClock.pollTimeouts.push_back(timeout);
  seamClock.leftAtWait.push_back(seamClock.deadline - seamClock.now);
  if (seamClock.pollNeverReady) {
    seamClock.now += timeout;
    descriptors[0].revents = 0;
    return 0;
  }
  descriptors[0].revents = POLLOUT;
  return 1;
}

int SeamTimer(int, const itimerval* value, itimerval*) {
  long long milliseconds = value->it_value.tv_sec * 1000LL + value->it_value.tv_usec / 1000;
  if (milliseconds == 0 && value->it_value.tv_usec == 0) {
    ++seamClock.disarms;
    seamClock.timerAt = -1;
    return 0;
  }
  seamClock.timerValues.push_back(milliseconds);
  seamClock.leftAtWait.push_back(seamClock.deadline - seamClock.now);
  seamClock.timerAt = seamClock.now + milliseconds;
  return 0;
}

bool AlarmIsTheEndsOwn() {
  struct sigaction action {};
  sigaction(SIGALRM, nullptr, &action);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  return action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL && !sigismember(&blocked, SIGALRM);
}

ssize_t SeamWrite(int, const void*, std::size_t size) {
  ++seamClock.writes;
  if (!AlarmIsTheEndsOwn()) seamClock.alarmOwnedAtEveryWrite = false;
  if (seamClock.writes > 1000) {
    errno = EIO;
    return -1;
  }
  if (seamClock.writes == 1 && seamClock.firstTake > 0)
    return static_cast<ssize_t>(size < seamClock.firstTake ? size : seamClock.firstTake);
  if (!seamClock.holdEveryWrite && seamClock.firstTake == 0) return static_cast<ssize_t>(size);
  // Held until the timer wakes it; without a timer, the test's guard.
  if (seamClock.timerAt < 0) {
    errno = EIO;
    return -1;
  }
  seamClock.now = seamClock.timerAt;
  errno = EINTR;
  return -1;
}

// With SIGALRM ignored and blocked by the caller, and the clock of the
// seam: the end's waits (poll's timeouts, its timer) never reach past its
// second, a write the host holds is woken when it is over, SIGALRM is the
// end's own at each write and as the caller left it afterwards.
TEST(EndSecond, TheWaitsTheEndAsksForNeverReachPastItsSecond) {
  struct Case {
    const char* name;
    std::size_t firstTake;
    bool holdEveryWrite;
    bool pollNeverReady;
    platform::DosError error;
    std::size_t written;
  };
  const std::string text = Lines(30);
  // clang-format off
  const Case cases[] = {
      {"a reader that takes everything", 0, false, false, platform::kNoError, text.size()},
      {"a terminal that takes part, then holds the write", 37, false, false, platform::kDiskWriteFault, 37},
      {"a terminal that holds the first write", 0, true, false, platform::kDiskWriteFault, 0},
      {"a reader that takes nothing", 0, false, true, platform::kDiskWriteFault, 0},
  };
  // clang-format on
  struct sigaction callers {};
  callers.sa_handler = SIG_IGN;
  struct sigaction before {};
  sigaction(SIGALRM, &callers, &before);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigset_t maskBefore;
  sigprocmask(SIG_BLOCK, &alarmOnly, &maskBefore);
  for (const Case& c : cases) {
    seamClock = SeamClock{};
    seamClock.firstTake = c.firstTake;
    seamClock.holdEveryWrite = c.holdEveryWrite;
    seamClock.pollNeverReady = c.pollNeverReady;
    platform::SystemCalls calls = platform::HostSystemCalls();
    calls.clock_gettime = SeamTime;
    calls.poll = SeamPoll;
    calls.setitimer = SeamTimer;
    calls.write = SeamWrite;
    platform::UseSystemCalls(&calls);
    platform::StartEndSecond();
    seamClock.deadline = seamClock.now + 1000;
    std::size_t written = 0;
    platform::DosError error = platform::WriteFile({1}, text.data(), text.size(), &written).error;
    platform::UseSystemCalls(nullptr);
    platform::EndSecondOver();

    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_LE(seamClock.now, seamClock.deadline) << c.name << ": the end went on past its second";
    EXPECT_EQ(seamClock.timerValues.size(), 1u) << c.name;
    std::size_t waits = 0;
    for (long long timeout : seamClock.pollTimeouts) {
      EXPECT_GE(timeout, 0) << c.name << ": a poll without a bound";
      EXPECT_LE(timeout, seamClock.leftAtWait[waits++]) << c.name << ": a poll past the second";
    }
    for (long long value : seamClock.timerValues)
      EXPECT_LE(value, 1000) << c.name << ": a timer past the second";
    EXPECT_EQ(seamClock.disarms, 1) << c.name << ": the timer left armed";
    EXPECT_TRUE(seamClock.alarmOwnedAtEveryWrite) << c.name << ": a write while SIGALRM could not wake it";
    struct sigaction now {};
    sigaction(SIGALRM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << c.name << ": SIGALRM no longer ignored";
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_TRUE(sigismember(&mask, SIGALRM)) << c.name << ": SIGALRM no longer blocked";
  }
  sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
  sigaction(SIGALRM, &before, nullptr);
}

// --- An end on a terminal whose write blocks until a signal comes -----------

// In a child: a terminal on standard output (through the seam), which takes
// the first write of an end only in part, inside a character, and holds
// the next until a signal comes; every write to standard output and error
// goes to the log, in order.
struct HeldTerminal {
  int log = -1;
  int endWrites = 0;
};
HeldTerminal heldTerminal;

ssize_t TerminalWrite(int descriptor, const void* bytes, std::size_t size) {
  if (descriptor != 1 && descriptor != 2) return write(descriptor, bytes, size);
  if (descriptor == 1 && platform::EndUnderWay()) {
    ++heldTerminal.endWrites;
    if (heldTerminal.endWrites == 1) {
      // Up to the first byte that begins a character of several bytes,
      // a hundred bytes on at least: the line is left open inside it.
      const auto* text = static_cast<const unsigned char*>(bytes);
      std::size_t take = 100;
      while (take < size && text[take - 1] < 0xC0) ++take;
      size = take;
    } else if (heldTerminal.endWrites == 2) {
      pause();
      errno = EINTR;
      return -1;
    }
  }
  return write(heldTerminal.log, bytes, size);
}

int TerminalAt(int descriptor) { return descriptor == 1 ? 1 : descriptor == 2 ? 0 : isatty(descriptor); }

int AlwaysRoom(pollfd* descriptors, nfds_t count, int) {
  for (nfds_t at = 0; at < count; ++at) descriptors[at].revents = POLLOUT;
  return static_cast<int>(count);
}

enum class CallersAlarm { Default, Ignored, Blocked };

// The dump's lines on the terminal, then the signal (0: the normal end).
[[noreturn]] void DumpOnAHeldTerminal(int log, CallersAlarm alarm, int signalNumber) {
  if (alarm == CallersAlarm::Ignored) signal(SIGALRM, SIG_IGN);
  if (alarm == CallersAlarm::Blocked) {
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
  }
  if (setlocale(LC_ALL, "C.UTF-8") == nullptr) _exit(97);
  platform::SetSignalDispositions(platform::kProgramSignalEnds);
  heldTerminal.log = log;
  static platform::SystemCalls calls = platform::HostSystemCalls();
  calls.write = TerminalWrite;
  calls.isatty = TerminalAt;
  calls.poll = AlwaysRoom;
  platform::UseSystemCalls(&calls);
  platform::UseTerminalConsole(STDERR_FILENO, -1);
  static char buffer[65536];
  if (platform::BindOutputToFile("", buffer, sizeof buffer).error != platform::kNoError) _exit(98);
  std::string line;
  for (int code = 0x20; code < 0x100; ++code) {
    if (code == 0x7F) continue;
    line += static_cast<char>(code);
    if (line.size() < 20) continue;
    platform::WriteText(line);
    platform::WriteLineEnd();
    line.clear();
  }
  if (signalNumber == 0) {
    platform::CloseOutput();
    _exit(0);
  }
  raise(signalNumber);
  _exit(96);
}

struct ChildEnd {
  bool hung = false;
  int status = 0;
  std::string log;
};

// Runs the child; the guard only catches a hang (a minute), it times nothing.
ChildEnd RunHeldTerminal(CallersAlarm alarm, int signalNumber) {
  test_support::TempDir folder;
  int log = open(folder.File("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ChildEnd end;
  pid_t child = fork();
  if (child == 0) DumpOnAHeldTerminal(log, alarm, signalNumber);
  close(log);
  for (int tick = 0; tick < 6000; ++tick) {
    if (waitpid(child, &end.status, WNOHANG) == child) {
      end.log = test_support::ReadFile(folder.File("log"));
      return end;
    }
    usleep(10000);
  }
  kill(child, SIGKILL);
  waitpid(child, &end.status, 0);
  end.hung = true;
  end.log = test_support::ReadFile(folder.File("log"));
  return end;
}

// SIGINT and SIGTERM while the terminal holds the end's write, with SIGALRM
// as the caller may leave it: the end still comes. What reached the
// terminal is a prefix of the dump that ends between characters (the one
// begun completed); for SIGINT a line end and "^C" on a line of its own
// follow.
TEST(HeldTerminalEnd, TheEndComesWhateverTheCallerDidToSigalrm) {
  ChildEnd whole = RunHeldTerminal(CallersAlarm::Default, 0);
  ASSERT_FALSE(whole.hung);
  ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << "wait status " << whole.status;
  const std::string& dump = whole.log;
  struct Case {
    const char* name;
    CallersAlarm alarm;
    int signalNumber;
  };
  const Case cases[] = {
      {"SIGINT, SIGALRM ignored", CallersAlarm::Ignored, SIGINT},
      {"SIGINT, SIGALRM blocked", CallersAlarm::Blocked, SIGINT},
      {"SIGINT, SIGALRM at its default", CallersAlarm::Default, SIGINT},
      {"SIGTERM, SIGALRM ignored", CallersAlarm::Ignored, SIGTERM},
      {"SIGTERM, SIGALRM blocked", CallersAlarm::Blocked, SIGTERM},
  };
  for (const Case& c : cases) {
    ChildEnd end = RunHeldTerminal(c.alarm, c.signalNumber);
    ASSERT_FALSE(end.hung) << c.name << ": the end never came";
    std::string shown = end.log;
    if (c.signalNumber == SIGINT) {
      EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 255) << c.name << ": " << end.status;
      ASSERT_TRUE(shown.ends_with("\r\n^C\r\n")) << c.name << ": " << shown.substr(shown.size() - 20);
      shown.resize(shown.size() - 6);
    } else {
      EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == c.signalNumber) << c.name;
    }
    EXPECT_TRUE(dump.starts_with(shown)) << c.name << ": no prefix of the dump";
    EXPECT_LT(shown.size(), dump.size()) << c.name;
    ASSERT_FALSE(shown.empty()) << c.name;
    EXPECT_NE(shown.back(), '\n') << c.name << ": the terminal was to be left inside a line";
    EXPECT_NE(static_cast<unsigned char>(dump[shown.size()]) & 0xC0, 0x80)
        << c.name << ": a character left unfinished";
  }
}

// In a child: the caller's dispositions, then start's; 0 when each is as
// it should be.
int DispositionsAfterStart() {
  signal(SIGHUP, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_BLOCK, &pipeOnly, nullptr);
  platform::SetSignalDispositions(platform::kProgramSignalEnds);
  enum Want { Ignored, Default, Handled };
  struct Case {
    int signalNumber;
    Want want;
  };
  const Case cases[] = {
      {SIGHUP, Ignored},  {SIGINT, Ignored},   {SIGPIPE, Default}, {SIGXFSZ, Ignored}, {SIGTERM, Handled},
      {SIGQUIT, Handled}, {SIGUSR1, Handled},  {SIGALRM, Handled}, {SIGTSTP, Handled}, {SIGTTIN, Handled},
      {SIGCONT, Handled}, {SIGWINCH, Handled}, {SIGABRT, Handled},
  };
  for (const Case& c : cases) {
    struct sigaction now {};
    sigaction(c.signalNumber, nullptr, &now);
    bool handled = now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL && (now.sa_flags & SA_RESTART) == 0;
    bool right = c.want == Ignored   ? now.sa_handler == SIG_IGN
                 : c.want == Default ? now.sa_handler == SIG_DFL
                                     : handled;
    if (!right) {
      std::fprintf(stderr, "signal %d is not as it should be\n", c.signalNumber);
      return 1;
    }
  }
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  return sigismember(&blocked, SIGPIPE) ? 2 : 0;
}

// The dispositions as the caller left them: ignored stays ignored (SIGPIPE
// excepted, which is at its default and unblocked), every handler is set
// without SA_RESTART.
TEST(SignalDispositionsDeathTest, AsTheCallerLeftThem) {
  EXPECT_EXIT(_exit(DispositionsAfterStart()), testing::ExitedWithCode(0), "");
}

}  // namespace
