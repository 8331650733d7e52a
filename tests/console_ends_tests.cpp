// SPDX-License-Identifier: MIT
// The program's ends with the console on a terminal: each end puts back the
// attributes the console changed, after the console's own text, through the
// part the console registered when it started.
#include "platform/console/program.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <string>

#include "platform/console/console.h"
#include "platform/process/signals.h"
#include "test_support.h"

namespace {

using test_support::Shown;

// What the terminal has been sent and not yet read.
std::string Unread(int master) {
  std::string bytes;
  char chunk[4096];
  pollfd wanted{master, POLLIN, 0};
  while (poll(&wanted, 1, 0) > 0) {
    ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

TEST(ConsoleEndsDeathTest, EveryEndResetsTheAttributesAfterTheText) {
  struct Case {
    const char* name;
    void (*end)();
    int status;
    std::string want;
  };
  const Case cases[] = {
      {"the normal end", [] { platform::EndProgram(3); }, 3, "\x1b[97mx\x1b[0m"},
      // The line in words behind the text, ended by LF alone, then the reset.
      {"the run-time error report",
       [] {
         platform::RunTimeError(platform::CodeLocation{1, 2}, {platform::FailedStep::Read, 30, "A.BIN", EIO});
       },
       30, "\x1b[97mxbytelens: read error on A.BIN: Input/output error\n\x1b[0m"},
      {"Ctrl-Break", [] { platform::CtrlBreak(); }, 255, "\x1b[97mx^C\r\n\x1b[0m"},
      // The handler writes its "^C" to the standard error, not this terminal.
      {"SIGINT",
       [] {
         platform::SetSignalDispositions(platform::kProgramSignalEnds);
         raise(SIGINT);
       },
       255, "\x1b[97mx\x1b[0m"},
  };
  for (const Case& c : cases) {
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(test_support::OpenRawTerminal(master, slave));
    EXPECT_EXIT(
        {
          int nowhere = open("/dev/null", O_WRONLY);
          if (nowhere < 0 || dup2(nowhere, 1) != 1 || dup2(nowhere, 2) != 2) _exit(98);
          setlocale(LC_CTYPE, "C.UTF-8");
          platform::UseTerminalConsole(slave, slave);
          platform::ConsoleTextColor(15);
          platform::ConsoleWriteChar('x');  // held back until the end
          c.end();
          _exit(99);
        },
        testing::ExitedWithCode(c.status), "")
        << c.name;
    EXPECT_EQ(Shown(Unread(master)), Shown(c.want)) << c.name;
    close(slave);
    close(master);
  }
}

}  // namespace
