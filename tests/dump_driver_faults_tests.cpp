// SPDX-License-Identifier: MIT
// The whole dump under the faults the host can give, injected under the
// platform layer: each run's exit status, its report and its line in words,
// and an output that is exactly a prefix of the dump, with no byte that a
// read did not deliver.
#include "dump/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dump_under_faults.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

using faults::Call;
using faults::Effect;
using faults::Fault;
using faults::Role;
using test_support::RandomBytes;
using test_support::TempDir;
using whole_dump::CleanDump;
using whole_dump::Dumped;
using whole_dump::DumpInput;
using whole_dump::DumpUnder;
using whole_dump::FailAt;
using whole_dump::kReadReport;
using whole_dump::Shorten;

constexpr char kInputCloseReport[] = "Runtime error 030 at 0001:0139.\r\n";
constexpr char kFlushReport[] = "Runtime error 101 at 1C9A:04B6.\r\n";
// The channel's last flush and its close, at the end.
constexpr char kOutputEndReport[] = "Runtime error 101 at 1C9A:0535.\r\n";

// Bytes with runs of repeated lines: random ones, then zeros, then random
// ones again, then zeros to the end.
std::string Mixed(std::size_t size, unsigned seed) {
  std::string bytes = RandomBytes(1500, seed) + std::string(3000, '\0') + RandomBytes(1000, seed + 1);
  bytes.resize(size, '\0');
  return bytes.substr(0, size);
}

struct FaultCase {
  const char* name;
  bool stream;
  std::vector<Fault> script;
  int status;          // 0: the dump ends normally
  const char* report;  // "" for none
  // What the output holds: the whole dump; the dump of the bytes delivered
  // up to the failing read; or a prefix of the dump, as far as the writes
  // that were taken.
  enum { Whole, Delivered, Written } output;
  // The report's line in words on the console ("" with no report); IN and
  // OUT stand for the input's and the output's names.
  const char* words = "";
};

TEST(DumpUnderFaults, EachEndsAsTheRulesSayWithAPrefixOfTheDump) {
  const std::size_t kStreamBytes = 10000;  // within a pipe's room: read at once
  const std::size_t kFileBytes = 50000;    // more than two blocks
  // clang-format off
  const FaultCase cases[] = {
      {"stream, reads of 1 byte", true, {Shorten(Call::Read, Role::Input, 1)}, 0, "", FaultCase::Whole},
      {"stream, reads of 100 bytes", true, {Shorten(Call::Read, Role::Input, 100)}, 0, "", FaultCase::Whole},
      {"file, reads of 1 byte", false, {Shorten(Call::Read, Role::Input, 1)}, 0, "", FaultCase::Whole},
      {"file, reads of 100 bytes", false, {Shorten(Call::Read, Role::Input, 100)}, 0, "", FaultCase::Whole},
      {"stream, EINTR at the first read", true, {FailAt(Call::Read, Role::Input, 1, EINTR)}, 0, "", FaultCase::Whole},
      {"stream, EINTR at the second read", true, {FailAt(Call::Read, Role::Input, 2, EINTR)}, 0, "",
       FaultCase::Whole},
      {"file, EINTR at the second read", false, {FailAt(Call::Read, Role::Input, 2, EINTR)}, 0, "",
       FaultCase::Whole},
      {"stream, EAGAIN at the first read", true, {FailAt(Call::Read, Role::Input, 1, EAGAIN)}, 0, "",
       FaultCase::Whole},
      {"stream, EAGAIN at the second read", true, {FailAt(Call::Read, Role::Input, 2, EAGAIN)}, 0, "",
       FaultCase::Whole},
      {"file, EAGAIN at the second read", false, {FailAt(Call::Read, Role::Input, 2, EAGAIN)}, 0, "",
       FaultCase::Whole},
      {"stream, EINTR at the poll before a read", true, {FailAt(Call::Poll, Role::Input, 1, EINTR)}, 0, "",
       FaultCase::Whole},
      {"stream, no byte ready at any poll", true, {{Call::Poll, Role::Input, 0, Effect::NothingReady}}, 0, "",
       FaultCase::Whole},
      // The first read fails: the report, and no header (no output made).
      {"stream, EIO at the first read", true, {FailAt(Call::Read, Role::Input, 1, EIO)}, 30, kReadReport,
       FaultCase::Delivered,
       "bytelens: read error on standard input: Input/output error"},
      {"file, EIO at the first read", false, {FailAt(Call::Read, Role::Input, 1, EIO)}, 30, kReadReport,
       FaultCase::Delivered,
       "bytelens: read error on IN: Input/output error"},
      // A later one: what the reads delivered is dumped first.
      {"stream, EIO at the second read", true, {FailAt(Call::Read, Role::Input, 2, EIO)}, 30, kReadReport,
       FaultCase::Delivered,
       "bytelens: read error on standard input: Input/output error"},
      {"stream, EIO at the fourth read of 1,000 bytes: the repeats' note at the end",
       true,
       {FailAt(Call::Read, Role::Input, 4, EIO), Shorten(Call::Read, Role::Input, 1000)},
       30, kReadReport, FaultCase::Delivered,
       "bytelens: read error on standard input: Input/output error"},
      {"stream, EIO at the fifth read of 1,000 bytes: a short line behind repeats",
       true,
       {FailAt(Call::Read, Role::Input, 5, EIO), Shorten(Call::Read, Role::Input, 1000)},
       30, kReadReport, FaultCase::Delivered,
       "bytelens: read error on standard input: Input/output error"},
      {"stream, EIO at the 101st read of 1 byte",
       true,
       {FailAt(Call::Read, Role::Input, 101, EIO), Shorten(Call::Read, Role::Input, 1)},
       30, kReadReport, FaultCase::Delivered,
       "bytelens: read error on standard input: Input/output error"},
      {"file, EIO at the second read", false, {FailAt(Call::Read, Role::Input, 2, EIO)}, 30, kReadReport,
       FaultCase::Delivered,
       "bytelens: read error on IN: Input/output error"},
      {"file, EIO at the 30th read of 100 bytes",
       false,
       {FailAt(Call::Read, Role::Input, 30, EIO), Shorten(Call::Read, Role::Input, 100)},
       30, kReadReport, FaultCase::Delivered,
       "bytelens: read error on IN: Input/output error"},
      {"stream, ECONNRESET at the third read of 100 bytes",
       true,
       {FailAt(Call::Read, Role::Input, 3, ECONNRESET), Shorten(Call::Read, Role::Input, 100)},
       5, "Runtime error 005 at 0001:00A4.\r\n", FaultCase::Delivered,
       "bytelens: read error on standard input: Connection reset by peer"},
      // The input's open: the host lacks memory (8).
      {"file, ENOMEM at the open", false, {FailAt(Call::OpenAt, Role::Any, 1, ENOMEM)}, 8,
       "Runtime error 008 at 0001:0052.\r\n", FaultCase::Delivered, "bytelens: cannot open IN: Cannot allocate memory"},
      // The input's close: as a read.
      {"file, the close fails with EIO", false, {FailAt(Call::Close, Role::Input, 1, EIO)}, 30, kInputCloseReport,
       FaultCase::Whole,
       "bytelens: cannot close IN: Input/output error"},
      {"file, the close reports EINTR", false, {FailAt(Call::Close, Role::Input, 1, EINTR)}, 0, "",
       FaultCase::Whole},
      // The output's writes and close.
      {"file, writes of 1 byte", false, {Shorten(Call::Write, Role::Output, 1)}, 0, "", FaultCase::Whole},
      {"file, writes of 100 bytes", false, {Shorten(Call::Write, Role::Output, 100)}, 0, "", FaultCase::Whole},
      {"file, EINTR at the first write", false, {FailAt(Call::Write, Role::Output, 1, EINTR)}, 0, "",
       FaultCase::Whole},
      {"file, EINTR at the third write", false, {FailAt(Call::Write, Role::Output, 3, EINTR)}, 0, "",
       FaultCase::Whole},
      {"file, EAGAIN at the first write", false, {FailAt(Call::Write, Role::Output, 1, EAGAIN)}, 0, "",
       FaultCase::Whole},
      {"file, EAGAIN at the third write", false, {FailAt(Call::Write, Role::Output, 3, EAGAIN)}, 0, "",
       FaultCase::Whole},
      {"file, a first write that takes no byte", false, {{Call::Write, Role::Output, 1, Effect::Shorten, 0, 0}},
       101, kFlushReport, FaultCase::Written,
       "bytelens: write error on OUT: wrote fewer bytes than asked"},
      {"file, a third write that takes no byte", false, {{Call::Write, Role::Output, 3, Effect::Shorten, 0, 0}},
       101, kFlushReport, FaultCase::Written,
       "bytelens: write error on OUT: wrote fewer bytes than asked"},
      {"file, ENOSPC at the first write", false, {FailAt(Call::Write, Role::Output, 1, ENOSPC)}, 101, kFlushReport,
       FaultCase::Written,
       "bytelens: write error on OUT: No space left on device"},
      {"file, ENOSPC at the fourth write", false, {FailAt(Call::Write, Role::Output, 4, ENOSPC)}, 101,
       kFlushReport, FaultCase::Written,
       "bytelens: write error on OUT: No space left on device"},
      {"file, ENOSPC at the 50th write of 100 bytes",
       false,
       {FailAt(Call::Write, Role::Output, 50, ENOSPC), Shorten(Call::Write, Role::Output, 100)},
       101, kFlushReport, FaultCase::Written,
       "bytelens: write error on OUT: No space left on device"},
      // A stream whose bytes are all ready: the only write is the last.
      {"stream, EDQUOT at the first write", true, {FailAt(Call::Write, Role::Output, 1, EDQUOT)}, 101,
       kOutputEndReport, FaultCase::Written,
       "bytelens: write error on OUT: Disk quota exceeded"},
      {"file, the output's close fails with EIO", false, {FailAt(Call::Close, Role::Output, 1, EIO)}, 101,
       kOutputEndReport, FaultCase::Whole,
       "bytelens: cannot close OUT: Input/output error"},
  };
  // clang-format on
  TempDir folder;
  const std::string inName = folder.DosPath() + "INPUT.BIN";
  const std::string outName = folder.DosPath() + "OUT.TXT";
  const std::string streamBytes = Mixed(kStreamBytes, 11);
  const std::string fileBytes = RandomBytes(kFileBytes, 12);
  const DumpInput stream{true, &folder};
  const DumpInput file{false, &folder};
  const std::string streamDump = CleanDump(stream, streamBytes);
  const std::string fileDump = CleanDump(file, fileBytes);

  for (const FaultCase& c : cases) {
    const DumpInput& input = c.stream ? stream : file;
    const std::string& bytes = c.stream ? streamBytes : fileBytes;
    const std::string& whole = c.stream ? streamDump : fileDump;
    Dumped dumped = DumpUnder(c.script, input, bytes);
    EXPECT_TRUE(dumped.end.ended) << c.name;
    EXPECT_EQ(dumped.end.status, c.status) << c.name;
    EXPECT_EQ(dumped.report, c.report) << c.name;
    std::string words = c.words;
    for (auto [token, name] : {std::pair{"IN", &inName}, std::pair{"OUT", &outName}})
      if (std::size_t at = words.find(std::string(" ") + token + ":"); at != std::string::npos)
        words.replace(at + 1, std::strlen(token), *name);
    // The console shows the line in words (behind a copy of the report line
    // unless the test's standard output and error are one file).
    std::string errors = dumped.errors;
    if (*c.report != '\0' && errors.starts_with(c.report)) errors.erase(0, std::strlen(c.report));
    EXPECT_EQ(errors, words.empty() ? "" : words + "\n") << c.name;
    // Every byte shown is one a read delivered, and the dump of it: a
    // prefix of the whole dump, or after a failed read the dump of what it
    // delivered, its short last line as such.
    if (c.output != FaultCase::Delivered) {
      EXPECT_TRUE(whole.starts_with(dumped.output)) << c.name << ": no prefix of the dump";
    }
    switch (c.output) {
      case FaultCase::Whole:
        EXPECT_TRUE(dumped.output == whole)
            << c.name << ": " << dumped.output.size() << " bytes of " << whole.size();
        break;
      case FaultCase::Delivered: {
        std::string delivered = bytes.substr(0, static_cast<std::size_t>(dumped.counts.delivered));
        if (delivered.empty()) {
          EXPECT_EQ(dumped.output, "") << c.name << ": the first read failed, no header";
          break;
        }
        std::string want = CleanDump(input, delivered, false);
        EXPECT_TRUE(dumped.output == want)
            << c.name << ": " << dumped.output.size() << " bytes, the dump of the " << delivered.size()
            << " bytes delivered has " << want.size();
        break;
      }
      case FaultCase::Written: {
        std::size_t taken = 0;
        for (std::size_t piece : dumped.counts.written) taken += piece;
        EXPECT_EQ(dumped.output.size(), taken) << c.name;
        EXPECT_LT(dumped.output.size(), whole.size()) << c.name;
        break;
      }
    }
  }
}

// A working directory that the host cannot name (getcwd fails; the link
// /proc/self/cwd cannot be read either): the header names the input as well
// as it can, the dump is the same and the run ends normally.
TEST(DumpUnderFaults, AWorkingDirectoryWithoutAPath) {
  TempDir folder;
  const std::string bytes = Mixed(3000, 21);
  const DumpInput stream{true, &folder};
  const std::string whole = CleanDump(stream, bytes);
  const std::string body = whole.substr(whole.find("\r\n", whole.find("\r\n") + 2) + 2);
  for (int error : {EACCES, ENOENT}) {
    Dumped dumped = DumpUnder({{Call::WorkingDirectory, Role::Any, 0, Effect::Fail, error},
                               {Call::ReadLink, Role::Any, 0, Effect::Fail, EACCES}},
                              stream, bytes);
    EXPECT_TRUE(dumped.end.ended && dumped.end.status == 0) << std::strerror(error);
    EXPECT_EQ(dumped.report, "") << std::strerror(error);
    EXPECT_TRUE(
        dumped.output.starts_with(" BYTELENS v. 1.1        At: 2001-02-03  04:05\r\n    Of file: C:\\"))
        << std::strerror(error) << ": " << dumped.output.substr(0, 100);
    EXPECT_TRUE(dumped.output.ends_with(body)) << std::strerror(error);
  }
}

}  // namespace
