// SPDX-License-Identifier: MIT
// The signals in process: the dispositions set at start as the caller left
// them, and the writes of an end through the system-call table: bound to the
// end's second, in pieces that end at line ends, never started again after
// a signal once an end is under way.
#include "platform/signals.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/system_calls.h"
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
        if (platform::BindOutputToFile(folder.DosPath() + "OUT.TXT", buffer, sizeof buffer) !=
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
