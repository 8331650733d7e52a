// SPDX-License-Identifier: MIT
// The host's --help and --version through the table of system calls: the
// answer's status and its line on standard error when standard output
// refuses the text, for faults a real descriptor cannot be made to give.
#include "platform/start.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/system_calls.h"

namespace {

// How the fake standard output takes a write.
enum class Output { TakesAll, TakesHalfThenAll, TakesNothing, Fails };

struct FakeStandardStreams {
  Output output = Output::TakesAll;
  int error = 0;        // errno of a failing write
  std::string written;  // what standard output took
  std::string errors;   // what standard error took
  int writes = 0;
};
FakeStandardStreams fake;

ssize_t FakeWrite(int descriptor, const void* buffer, std::size_t size) {
  const char* bytes = static_cast<const char*>(buffer);
  if (descriptor == 2) {
    fake.errors.append(bytes, size);
    return static_cast<ssize_t>(size);
  }
  ++fake.writes;
  switch (fake.output) {
    case Output::TakesAll: break;
    case Output::TakesHalfThenAll:
      if (fake.writes == 1) size = size / 2;
      break;
    case Output::TakesNothing: return 0;
    case Output::Fails: errno = fake.error; return -1;
  }
  fake.written.append(bytes, size);
  return static_cast<ssize_t>(size);
}

TEST(HostConventions, AStandardOutputThatRefusesTheTextIsTold) {
  constexpr std::string_view kUsage = "Usage: a text of some length\n";
  constexpr std::string_view kVersion = "BYTELENS 1.1\n";
  const std::string line = "bytelens: write error on standard output: ";
  struct Case {
    const char* name;
    Output output;
    int error;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"all taken", Output::TakesAll, 0, 0, ""},
      {"taken in two writes", Output::TakesHalfThenAll, 0, 0, ""},
      {"a write that takes nothing", Output::TakesNothing, 0, 1, line + "wrote fewer bytes than asked\n"},
      {"an I/O error", Output::Fails, EIO, 1, line + std::strerror(EIO) + "\n"},
      {"a reader gone, SIGPIPE ignored", Output::Fails, EPIPE, 1, line + std::strerror(EPIPE) + "\n"},
  };
  for (const Case& c : cases) {
    for (const char* argument : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + argument);
      fake = FakeStandardStreams{c.output, c.error, "", "", 0};
      platform::SystemCalls calls = platform::HostSystemCalls();
      calls.write = FakeWrite;
      platform::UseSystemCalls(&calls);
      char program[] = "bytelens";
      char option[64];
      std::strcpy(option, argument);
      char* argv[] = {program, option, nullptr};
      std::optional<int> status = platform::AnswerHostConventions(2, argv, kUsage, kVersion);
      platform::UseSystemCalls(nullptr);
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(*status, c.status);
      EXPECT_EQ(fake.errors, c.errors);
      std::string_view answer = std::string_view(argument) == "--help" ? kUsage : kVersion;
      if (c.status == 0) {
        EXPECT_EQ(fake.written, answer);
      }
    }
  }

  // Any other command line is none of them, and writes nothing.
  char program[] = "bytelens";
  char other[] = "--helpx";
  char* argv[] = {program, other, nullptr};
  EXPECT_FALSE(platform::AnswerHostConventions(2, argv, kUsage, kVersion).has_value());
}

}  // namespace
