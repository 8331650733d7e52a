// The table of system calls: a test's table takes the layer's calls, and the
// host's comes back when the test puts it back.
#include "platform/system_calls.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace {

struct Counted {
  int reads = 0;
};
Counted counted;

ssize_t FailingRead(int, void*, std::size_t) {
  ++counted.reads;
  errno = EIO;
  return -1;
}

TEST(SystemCalls, ATestsTableTakesTheCallsUntilTheHostsIsPutBack) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], "abc", 3), 3);
  platform::SystemCalls failing = platform::HostSystemCalls();
  failing.read = FailingRead;
  platform::UseSystemCalls(&failing);
  char bytes[8];
  platform::ReadResult failed = platform::ReadFile(platform::FileHandle{ends[0], false}, bytes, sizeof bytes);
  platform::UseSystemCalls(nullptr);
  EXPECT_EQ(counted.reads, 1);
  EXPECT_EQ(failed.error, platform::kReadFault);

  close(ends[1]);
  platform::ReadResult read = platform::ReadFile(platform::FileHandle{ends[0], false}, bytes, sizeof bytes);
  EXPECT_EQ(read.error, platform::kNoError);
  EXPECT_EQ(read.bytes, 3);
  EXPECT_EQ(counted.reads, 1);
  close(ends[0]);
}

}  // namespace
