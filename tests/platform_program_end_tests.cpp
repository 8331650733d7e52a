// SPDX-License-Identifier: MIT
// The program's end inside the test programs: an end that a test expects
// ends only the piece that ran it, and one that it does not expect fails
// the test.
#include "program_end.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console/program.h"
#include "test_support.h"

namespace {

// Standard output and error to /dev/null while the object lives: the
// run-time error report and the console's "^C" go there.
class QuietStandardStreams {
 public:
  QuietStandardStreams() : savedOutput_(dup(1)), savedError_(dup(2)) {
    int sink = open("/dev/null", O_WRONLY);
    dup2(sink, 1);
    dup2(sink, 2);
    close(sink);
  }
  ~QuietStandardStreams() {
    dup2(savedOutput_, 1);
    dup2(savedError_, 2);
    close(savedOutput_);
    close(savedError_);
  }
  QuietStandardStreams(const QuietStandardStreams&) = delete;
  QuietStandardStreams& operator=(const QuietStandardStreams&) = delete;

 private:
  int savedOutput_;
  int savedError_;
};

TEST(ProgramEnd, EveryEndEndsOnlyThePiece) {
  struct Case {
    const char* name;
    void (*piece)();
    int status;
  };
  const Case cases[] = {
      {"EndProgram", [] { platform::EndProgram(0); }, 0},
      {"EndProgram with a status", [] { platform::EndProgram(7); }, 7},
      {"RunTimeError",
       [] {
         platform::RunTimeError(platform::CodeLocation{0x0001, 0x0002}, {platform::FailedStep::Open, 30, {}});
       },
       30},
      {"CtrlBreak", [] { platform::CtrlBreak(); }, 255},
  };
  for (const Case& c : cases) {
    bool behind = false;
    test_support::ProgramRun run{};
    {
      QuietStandardStreams quiet;
      run = test_support::RunProgramPiece([&] {
        c.piece();
        behind = true;
      });
    }
    EXPECT_TRUE(run.ended) << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
    EXPECT_FALSE(behind) << c.name << ": the piece went on behind the end";
  }
  test_support::ProgramRun returned = test_support::RunProgramPiece([] {});
  EXPECT_FALSE(returned.ended);
}

TEST(ProgramEnd, ExpectProgramEndWantsTheEndWithItsStatus) {
  EXPECT_TRUE(test_support::ExpectProgramEnd(7, [] { platform::EndProgram(7); }));
  EXPECT_NONFATAL_FAILURE(test_support::ExpectProgramEnd(0, [] {}), "the program did not end");
  EXPECT_NONFATAL_FAILURE(test_support::ExpectProgramEnd(0, [] { platform::EndProgram(3); }),
                          "the program ended with status 3, expected 0");
}

// The test program run again for this test alone, with a switch that makes
// the test end the program: the run fails and says why.
TEST(ProgramEnd, AnEndTheTestDoesNotExpectFailsIt) {
  if (std::getenv("BYTELENS_END_INSIDE_TEST") != nullptr) platform::EndProgram(0);
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  test_support::RunOptions options;
  options.environment = {"LC_ALL=C.UTF-8", "BYTELENS_END_INSIDE_TEST=1"};
  test_support::RunResult result =
      test_support::Run(self, {"--gtest_filter=ProgramEnd.AnEndTheTestDoesNotExpectFailsIt"}, options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.standardOutput.find("the program ended inside the test, with status 0"), std::string::npos)
      << result.standardOutput;
}

}  // namespace
