// SPDX-License-Identifier: MIT
// The input's bytes are the bytes its reads deliver: pseudo-files of /proc
// and /sys, by name and on standard input, a file cut or grown by a second
// descriptor between two block reads, a terminal, which is never read, and
// a stream, read as the scan needs its bytes; a skip, which seeks where the
// input can and shows what reading through shows. And the whole dump under the
// faults the host can give, injected under the platform layer: each run's
// exit status, its report, and an output that is exactly a prefix of the
// dump, with no byte that a read did not deliver.
#include "dump/byte_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dump/driver.h"
#include "dump_reference.h"
#include "dump_run.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/program.h"
#include "program_end.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

using test_support::RandomBytes;
using test_support::TempDir;

constexpr std::size_t kBlock = 20480;
// The most that one read may take: 8 blocks.
constexpr std::size_t kLargestRead = 8 * kBlock;

RunSettings WholeDump() {
  RunSettings settings{};
  settings.count = 999999;
  settings.skip = 0;
  settings.showChars = true;
  settings.radix = 16;
  return settings;
}

// Standard input is the descriptor given while the object lives.
class StandardInputFrom {
 public:
  explicit StandardInputFrom(int descriptor) {
    saved_ = dup(0);
    EXPECT_EQ(dup2(descriptor, 0), 0);
    close(descriptor);
  }
  ~StandardInputFrom() {
    dup2(saved_, 0);
    close(saved_);
  }
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int saved_ = -1;
};

// The bytes NextByte hands out as lying within the input, from a walk that
// mixes single bytes with takes of whole stretches, on past the end; and
// whether any byte came within after one that did not.
struct Walked {
  std::string bytes;
  bool withinAfterEnd = false;
};

Walked WalkToTheEnd(std::size_t calls) {
  Walked walked;
  bool ended = false;
  for (std::size_t handed = 0, step = 0; handed < calls; ++step) {
    ByteStretch pending = PendingBytes();
    if (pending.length > 0 && step % 2 == 0) {
      std::int32_t take = pending.length > 5000 ? 5000 : pending.length;
      if (ended) walked.withinAfterEnd = true;
      walked.bytes.append(reinterpret_cast<const char*>(pending.bytes), static_cast<std::size_t>(take));
      PassPendingBytes(take);
      handed += static_cast<std::size_t>(take);
      continue;
    }
    std::uint8_t byte = 0;
    bool within = NextByte(byte);
    ++handed;
    if (!within) {
      ended = true;
      continue;
    }
    if (ended) walked.withinAfterEnd = true;
    walked.bytes.push_back(static_cast<char>(byte));
  }
  return walked;
}

// The first place where the bytes shown differ from the file's, or their
// length when none does.
std::size_t FirstForeignByte(const std::string& shown, const std::string& file) {
  for (std::size_t at = 0; at < shown.size(); ++at)
    if (at >= file.size() || shown[at] != file[at]) return at;
  return shown.size();
}

// --- Pseudo-files: the bytes their reads deliver, whatever size they report

struct PseudoFile {
  const char* hostPath;
  const char* dosName;
};

// Files of /proc that report size 0 and hold bytes that stay the same while
// the test process runs.
const PseudoFile kProcFiles[] = {
    {"/proc/sys/kernel/ostype", "C:\\PROC\\SYS\\KERNEL\\OSTYPE"},
    {"/proc/self/cmdline", "C:\\PROC\\SELF\\CMDLINE"},
    {"/proc/self/environ", "C:\\PROC\\SELF\\ENVIRON"},
    {"/proc/self/auxv", "C:\\PROC\\SELF\\AUXV"},
};

// Whether the host path is a file that reports another size than its reads
// deliver: the premise of a pseudo-file case.
bool ReportsAnotherSize(const std::string& hostPath, const std::string& delivered) {
  struct stat status;
  return stat(hostPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<std::size_t>(status.st_size) != delivered.size() && !delivered.empty();
}

TEST(PseudoFiles, ProcFilesByNameDumpWhatTheirReadsDeliver) {
  if (access("/proc/self/cmdline", R_OK) != 0) GTEST_SKIP() << "no /proc";
  for (const PseudoFile& file : kProcFiles) {
    std::string direct = test_support::ReadFile(file.hostPath);
    if (!ReportsAnotherSize(file.hostPath, direct)) {
      ADD_FAILURE() << file.hostPath << " does not report size 0 with bytes behind it";
      continue;
    }
    RunSettings settings = WholeDump();
    settings.inputName = platform::DosName(file.dosName);
    EXPECT_EQ(dump_run::ScanText(settings, false), dump_run::DumpOf(direct, WholeDump())) << file.hostPath;
  }
}

TEST(PseudoFiles, ProcFilesOnStandardInputDumpWhatTheirReadsDeliver) {
  if (access("/proc/self/cmdline", R_OK) != 0) GTEST_SKIP() << "no /proc";
  for (const PseudoFile& file : kProcFiles) {
    std::string direct = test_support::ReadFile(file.hostPath);
    std::string dumped;
    {
      StandardInputFrom input(open(file.hostPath, O_RDONLY));
      RunSettings settings = WholeDump();
      settings.inputName = platform::DosName();
      dumped = dump_run::ScanText(settings, false);
    }
    EXPECT_EQ(dumped, dump_run::DumpOf(direct, WholeDump())) << file.hostPath;
  }
}

// A /sys file reports 4,096 bytes and delivers a few: the dump ends with
// them, without NUL lines up to 4,096.
TEST(PseudoFiles, SysFileThatReportsMoreThanItDeliversEndsWhereItsReadsEnd) {
  const char* hostPath = "/sys/class/net/lo/mtu";
  if (access(hostPath, R_OK) != 0) GTEST_SKIP() << "no " << hostPath;
  std::string direct = test_support::ReadFile(hostPath);
  struct stat status;
  ASSERT_EQ(stat(hostPath, &status), 0);
  if (static_cast<std::size_t>(status.st_size) <= direct.size())
    GTEST_SKIP() << hostPath << " reports its true size";

  RunSettings settings = WholeDump();
  settings.inputName = platform::DosName("C:\\SYS\\CLASS\\NET\\LO\\MTU");
  EXPECT_EQ(dump_run::ScanText(settings, false), dump_run::DumpOf(direct, WholeDump()));

  platform::SetFileOpenMode(platform::kOpenReadOnly);
  platform::DosName mtu("C:\\SYS\\CLASS\\NET\\LO\\MTU");
  OpenInput(mtu);
  platform::SetFileOpenMode(platform::kOpenReadWrite);
  Walked walked = WalkToTheEnd(2 * kBlock);
  CloseInput();
  EXPECT_EQ(walked.bytes, direct);
  EXPECT_FALSE(walked.withinAfterEnd);
  EXPECT_EQ(InputSize(), static_cast<std::int64_t>(direct.size()));
}

// --- A file changed by a second descriptor between two block reads --------

// The file is changed right after the open, which made the first read. A
// cut file ends where its reads end: every byte handed out is the file's
// byte at that place, and none lies beyond what the reads delivered (the
// bytes still in the file, or those of the first read, which took at most 8
// blocks). A grown file shows what it held at the open.
TEST(ChangedInput, FileCutOrGrownBetweenTwoBlockReads) {
  const std::size_t originalSize = 12 * kBlock + 7;
  const std::string original = RandomBytes(originalSize, 5);
  struct Case {
    const char* name;
    std::int64_t newSize;  // the size the second descriptor leaves
  };
  // clang-format off
  const Case cases[] = {
      {"cut to nothing", 0},
      {"cut within the third block, within a record", 2 * kBlock + 77},
      {"cut behind the largest first read", static_cast<std::int64_t>(kLargestRead + 3 * kBlock + 1)},
      {"cut to one byte less", static_cast<std::int64_t>(originalSize - 1)},
      {"grown by a block", static_cast<std::int64_t>(originalSize + kBlock)},
  };
  // clang-format on
  for (const Case& c : cases) {
    TempDir dir;
    test_support::WriteFile(dir.File("changed.bin"), original);
    platform::SetFileOpenMode(platform::kOpenReadOnly);
    platform::DosName changed(dir.DosPath() + "CHANGED.BIN");
    OpenInput(changed);
    platform::SetFileOpenMode(platform::kOpenReadWrite);
    EXPECT_EQ(InputSize(), static_cast<std::int64_t>(originalSize)) << c.name;

    int second = open(dir.File("changed.bin").c_str(), O_WRONLY);
    ASSERT_GE(second, 0) << c.name;
    if (c.newSize > static_cast<std::int64_t>(originalSize)) {
      std::string more = RandomBytes(static_cast<std::size_t>(c.newSize) - originalSize, 6);
      ASSERT_EQ(pwrite(second, more.data(), more.size(), static_cast<off_t>(originalSize)),
                static_cast<ssize_t>(more.size()));
    } else {
      ASSERT_EQ(ftruncate(second, static_cast<off_t>(c.newSize)), 0) << c.name;
    }
    close(second);

    Walked walked = WalkToTheEnd(originalSize + 3 * kBlock);
    CloseInput();
    const std::size_t shown = walked.bytes.size();
    EXPECT_FALSE(walked.withinAfterEnd) << c.name;
    EXPECT_EQ(FirstForeignByte(walked.bytes, original), shown) << c.name << ": a byte the file does not hold";
    EXPECT_EQ(InputSize(), static_cast<std::int64_t>(shown)) << c.name;
    if (c.newSize >= static_cast<std::int64_t>(originalSize)) {
      EXPECT_EQ(shown, originalSize) << c.name;
    } else if (c.newSize >= static_cast<std::int64_t>(kLargestRead)) {
      EXPECT_EQ(shown, static_cast<std::size_t>(c.newSize)) << c.name;
    } else {
      EXPECT_GE(shown, kBlock) << c.name << ": the first read's bytes are the file's";
      EXPECT_GE(shown, static_cast<std::size_t>(c.newSize)) << c.name;
      EXPECT_LE(shown, kLargestRead) << c.name;
    }
  }
}

// --- A terminal is never read ----------------------------------------------

// A terminal with a typed line waiting, on standard input or by name: the
// input is empty at once, and the line is still there for whoever reads the
// terminal next.
TEST(TerminalInput, IsEmptyAndNeverRead) {
  for (bool byName : {false, true}) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slavePath = ptsname(master);
    int terminal = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(write(master, "typed\n", 6), 6);
    std::string name;
    if (byName) {
      name = "C:" + slavePath;
      for (char& character : name) character = character == '/' ? '\\' : character;
    }
    int kept = dup(terminal);
    {
      StandardInputFrom input(terminal);
      platform::SetFileOpenMode(platform::kOpenReadOnly);
      platform::DosName named(name);
      OpenInput(named);
      platform::SetFileOpenMode(platform::kOpenReadWrite);
      EXPECT_EQ(PendingBytes().length, 0) << (byName ? "by name" : "standard input");
      std::uint8_t byte = 0;
      EXPECT_FALSE(NextByte(byte)) << (byName ? "by name" : "standard input");
      CloseInput();
      EXPECT_EQ(InputSize(), 0);
    }
    fcntl(kept, F_SETFL, fcntl(kept, F_GETFL) | O_NONBLOCK);
    char line[16];
    EXPECT_EQ(read(kept, line, sizeof line), 6) << (byName ? "by name" : "standard input");
    close(kept);
    close(master);
  }
}

// --- The whole dump under faults of the host --------------------------------

using faults::Call;
using faults::Effect;
using faults::Fault;
using faults::Role;

constexpr char kReadReport[] = "Runtime error 030 at 0001:00A4.\r\n";
constexpr char kInputCloseReport[] = "Runtime error 030 at 0001:0139.\r\n";
constexpr char kFlushReport[] = "Runtime error 101 at 1C9A:04B6.\r\n";
// The channel's last flush and its close, at the end.
constexpr char kOutputEndReport[] = "Runtime error 101 at 1C9A:0535.\r\n";
constexpr char kEndMark[] = " --- EOF --- \r\n";

// The skip's seeks: those that move the input on from where it stands (the
// size query's move by 0 or to an end; the input is known by its first
// read, which the open makes). Each is passed on, or refused as a
// pipe refuses it, so that the same run reads through instead: the old
// behaviour. A hook may change the file just before one.
struct SkipSeeks {
  bool refuse = false;
  std::function<void()> before;
  int asked = 0;  // refused ones too
};
SkipSeeks skipSeeks;

off_t SeekOfTheSkip(int descriptor, off_t offset, int whence) {
  if (whence != SEEK_CUR || offset == 0 || descriptor != faults::state.input)
    return faults::state.host.lseek(descriptor, offset, whence);
  ++skipSeeks.asked;
  if (skipSeeks.before) skipSeeks.before();
  if (skipSeeks.refuse) {
    errno = ESPIPE;
    return -1;
  }
  return faults::state.host.lseek(descriptor, offset, whence);
}

// The output channel's buffer, as large as the program's.
struct DumpBuffer {
  char bytes[kOutputBufferSize];
};
DumpBuffer dumpBuffer;

struct Dumped {
  test_support::ProgramRun end;
  std::string output;  // what reached the output file; "" when none was made
  std::string report;  // what reached the standard output
  std::string errors;  // what reached the standard error: the console
  faults::Counts counts;
};

// The input: a pipe on standard input that holds its bytes (its writer gone,
// so each read finds what it asks for), or the file INPUT.BIN of the folder.
// With records, standard input is a sequenced-packet socket instead, that a
// writer sends them on, one record a send (the bytes are all of them one
// after the other); with receiveBuffer, its receive buffer is asked for
// that size.
struct DumpInput {
  bool stream;
  const TempDir* folder;
  const std::vector<std::string>* records = nullptr;
  int receiveBuffer = 0;
};

// A sequenced-packet socket on standard input while the object lives, and
// a writer that sends it the records and closes its end.
class RecordsOnStandardInput {
 public:
  RecordsOnStandardInput(const std::vector<std::string>& records, int receiveBuffer) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    if (receiveBuffer > 0) {
      EXPECT_EQ(setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer), 0);
    }
    saved_ = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    int sender = ends[1];
    writer_ = std::thread([&records, sender] {
      for (const std::string& record : records)
        if (send(sender, record.data(), record.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(record.size()))
          break;
      close(sender);
    });
  }
  // Standard input back: the socket closed, so a writer that the program
  // left waiting ends.
  ~RecordsOnStandardInput() {
    dup2(saved_, 0);
    close(saved_);
    writer_.join();
  }
  RecordsOnStandardInput(const RecordsOnStandardInput&) = delete;
  RecordsOnStandardInput& operator=(const RecordsOnStandardInput&) = delete;

 private:
  int saved_ = -1;
  std::thread writer_;
};

// The whole run of a dump, as RunProgram makes it once the command line is
// read: the open, the output file OUT.TXT, the header with a fixed clock,
// the scan, the close and the program's end, under the script's faults.
Dumped DumpUnder(const std::vector<Fault>& script, const DumpInput& input, const std::string& bytes,
                 std::int32_t skip = 0) {
  const TempDir& folder = *input.folder;
  std::string name = input.stream ? "" : folder.DosPath() + "INPUT.BIN";
  std::string outName = folder.DosPath() + "OUT.TXT";
  std::remove(folder.File("out.txt").c_str());
  int saved = -1;
  std::optional<RecordsOnStandardInput> records;
  if (input.records != nullptr) {
    records.emplace(*input.records, input.receiveBuffer);
  } else if (input.stream) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    if (static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ)) < bytes.size())
      fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(bytes.size()));
    // Never waits: a pipe without the room fails the test, it does not hang.
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
  } else {
    test_support::WriteFile(folder.File("input.bin"), bytes);
  }
  RunSettings settings = WholeDump();
  settings.inputName = platform::DosName(name);
  settings.skip = skip;
  platform::UseFixedClock({2001, 2, 3}, {4, 5, 6});
  Dumped dumped{};
  {
    faults::Installed installed(script);
    // The console on the standard error, which the script keeps, as a
    // stream: its text alone.
    faults::state.table.isatty = [](int descriptor) {
      return descriptor == STDERR_FILENO ? 0 : faults::state.host.isatty(descriptor);
    };
    platform::UseTerminalConsole(STDERR_FILENO, -1);
    faults::state.table.lseek = SeekOfTheSkip;  // the table in use
    dumped.end = test_support::RunProgramPiece([&] {
      SetRunSettings(settings);
      platform::SetFileOpenMode(platform::kOpenReadOnly);
      OpenInput(settings.inputName);
      platform::SetFileOpenMode(platform::kOpenReadWrite);
      platform::DosError bound =
          platform::BindOutputToFile(outName, dumpBuffer.bytes, sizeof dumpBuffer.bytes);
      if (bound != platform::kNoError)
        platform::RunTimeError(bound, {0, 0}, {platform::FailedStep::Create, outName});
      WriteHeader();
      BuildCharNames();
      RunScan(settings);
      CloseInput();
      platform::EndProgram(0);
    });
    dumped.report = faults::state.standardOutput;
    dumped.errors = faults::state.standardError;
    dumped.counts = faults::state.counts;
  }
  platform::SetFileOpenMode(platform::kOpenReadWrite);
  if (saved >= 0) {
    dup2(saved, 0);
    close(saved);
  }
  records.reset();
  if (access(folder.File("out.txt").c_str(), F_OK) == 0)
    dumped.output = test_support::ReadFile(folder.File("out.txt"));
  return dumped;
}

// The dump of the bytes, without faults; with ended false, as it stands when
// a read fails behind them: no end mark.
std::string CleanDump(const DumpInput& input, const std::string& bytes, bool ended = true) {
  Dumped clean = DumpUnder({}, input, bytes);
  EXPECT_TRUE(clean.end.ended && clean.end.status == 0 && clean.report.empty()) << "the clean run failed";
  if (ended) return clean.output;
  EXPECT_TRUE(clean.output.ends_with(kEndMark));
  return clean.output.substr(0, clean.output.size() - std::strlen(kEndMark));
}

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

const Fault Shorten(Call call, Role role, std::size_t most) {
  return {call, role, 0, Effect::Shorten, 0, most};
}
const Fault FailAt(Call call, Role role, int nth, int error) {
  return {call, role, nth, Effect::Fail, error};
}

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

// --- A stream is read as the scan needs its bytes -------------------------

// The channel writes before a read only when that read would wait. Stream
// bytes that are all ready: the writes are full buffers, but for the last
// one; with no byte ready at any poll, the channel writes before every read
// after the first.
TEST(StreamReads, TheChannelWritesOnlyBeforeAReadThatWouldWait) {
  TempDir folder;
  const std::string bytes = RandomBytes(60000, 31);
  const DumpInput stream{true, &folder};
  Dumped ready = DumpUnder({Shorten(Call::Read, Role::Input, 4000)}, stream, bytes);
  ASSERT_TRUE(ready.end.ended && ready.end.status == 0);
  std::size_t output = ready.output.size();
  ASSERT_GT(output, 4 * sizeof dumpBuffer.bytes);
  // Whole pages of the file, as much as the buffer holds.
  std::size_t full = sizeof dumpBuffer.bytes - 4096;
  EXPECT_LE(ready.counts.written.size(), (output + full - 1) / full) << "reads: " << ready.counts.reads;
  for (std::size_t at = 0; at + 1 < ready.counts.written.size(); ++at)
    EXPECT_GE(ready.counts.written[at], full) << "write " << at << " of " << ready.counts.written.size();

  Dumped waiting =
      DumpUnder({Shorten(Call::Read, Role::Input, 4000), {Call::Poll, Role::Input, 0, Effect::NothingReady}},
                stream, bytes);
  ASSERT_TRUE(waiting.end.ended && waiting.end.status == 0);
  EXPECT_TRUE(waiting.output == ready.output);
  // 15 reads of 4,000 bytes and one that finds the end: a write before
  // each but the first, which is made at the open, before the header.
  EXPECT_GE(waiting.counts.written.size(), static_cast<std::size_t>(waiting.counts.reads - 1))
      << "reads: " << waiting.counts.reads;
}

// The scan reads a stream only for a byte that no read has delivered, and
// never once the count is used up: in reads of 7 bytes, /N:30 makes the
// five reads that deliver its 30 bytes and no more (a sixth would wait for
// a writer that has nothing more to say). The first read is made at the
// open, also for /N:0.
TEST(StreamReads, NoReadOnceTheCountIsUsedUp) {
  TempDir folder;
  const std::string bytes = RandomBytes(300, 41);
  for (std::int32_t count : {0, 15, 30, 31, 45}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    int saved = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    RunSettings settings = WholeDump();
    settings.count = count;
    settings.inputName = platform::DosName();
    std::string dump;
    int reads = 0;
    std::int64_t delivered = 0;
    {
      faults::Installed installed({Shorten(Call::Read, Role::Input, 7)});
      dump = dump_run::ScanText(settings, false);
      reads = faults::state.counts.reads;
      delivered = faults::state.counts.delivered;
    }
    dup2(saved, 0);
    close(saved);
    std::int64_t lines = (count + 14) / 15;
    std::int64_t wanted = (lines * 15 + 6) / 7;
    if (wanted == 0) wanted = 1;
    EXPECT_EQ(reads, wanted) << "/N:" << count;
    EXPECT_EQ(delivered, wanted * 7) << "/N:" << count;
    RunSettings reference = WholeDump();
    reference.count = count;
    EXPECT_EQ(dump, dump_run::DumpOf(bytes, reference)) << "/N:" << count;
  }
}

// --- Records and devices: every read offers room for a whole one ----------

// The records one after the other.
std::string Joined(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  return bytes;
}

// Records of a sequenced-packet socket, which hands over one a read and
// drops what does not fit: records larger than what is left of a block,
// and larger than a block, come whole, the dump byte for byte that of the
// bytes sent. One larger than the room (64 KiB for a socket whose receive
// buffer is smaller) is a read failure, error 30, behind the dump of the
// records before it; none of its bytes is shown.
TEST(RecordReads, ASocketsRecordsComeWholeOrFailWith30) {
  struct Case {
    const char* name;
    std::vector<std::size_t> sizes;
    int receiveBuffer;  // 0: the host's
    bool fits;          // every record fits the room; otherwise the last does not
  };
  // clang-format off
  const Case cases[] = {
      {"three of 20,000: each larger than the rest of its block", {20000, 20000, 20000}, 0, true},
      {"across two block edges", {7, 30000, 20481, 1, 19999}, 0, true},
      {"a record of the whole least room", {65536, 15}, 4096, true},
      {"larger than the least room, within the receive buffer", {100000, 3}, 0, true},
      {"one larger than the room", {20000, 100000}, 4096, false},
  };
  // clang-format on
  TempDir folder;
  const std::string inName = "standard input";
  for (const Case& c : cases) {
    std::vector<std::string> records;
    for (std::size_t size : c.sizes)
      records.push_back(RandomBytes(size, static_cast<unsigned>(records.size() + 90)));
    const DumpInput input{true, &folder, &records, c.receiveBuffer};
    Dumped dumped = DumpUnder({}, input, "");
    EXPECT_TRUE(dumped.end.ended) << c.name;
    const DumpInput file{false, &folder};
    if (c.fits) {
      EXPECT_EQ(dumped.end.status, 0) << c.name;
      EXPECT_EQ(dumped.report, "") << c.name;
      std::string want = CleanDump(file, Joined(records));
      // The header names the input: the file's name there, standard input here.
      EXPECT_TRUE(dumped.output.substr(dumped.output.find("\r\n", 50)) == want.substr(want.find("\r\n", 50)))
          << c.name << ": " << dumped.output.size() << " bytes, the dump of what was sent has "
          << want.size();
      continue;
    }
    EXPECT_EQ(dumped.end.status, 30) << c.name;
    EXPECT_EQ(dumped.report, kReadReport) << c.name;
    EXPECT_NE(dumped.errors.find("bytelens: read error on standard input: Message too long\n"),
              std::string::npos)
        << c.name << ": " << dumped.errors;
    records.pop_back();
    std::string want = CleanDump(file, Joined(records), false);
    EXPECT_TRUE(dumped.output.substr(dumped.output.find("\r\n", 50)) == want.substr(want.find("\r\n", 50)))
        << c.name << ": " << dumped.output.size() << " bytes, the dump of the records before has "
        << want.size();
  }
}

// A device that refuses a read shorter than its next message (as /dev/kmsg
// does, EINVAL), through the seam: each read hands over one message whole.
// The messages vary in size, so that block edges fall inside them; the dump
// is that of all of them.
struct MessageDevice {
  std::vector<std::string> messages;
  std::size_t next = 0;
  int refused = 0;
};
MessageDevice messageDevice;

ssize_t ReadAMessage(int descriptor, void* buffer, std::size_t size) {
  if (descriptor != 0) return faults::state.host.read(descriptor, buffer, size);
  if (messageDevice.next == messageDevice.messages.size()) return 0;
  const std::string& message = messageDevice.messages[messageDevice.next];
  if (size < message.size()) {
    ++messageDevice.refused;
    errno = EINVAL;
    return -1;
  }
  std::memcpy(buffer, message.data(), message.size());
  ++messageDevice.next;
  return static_cast<ssize_t>(message.size());
}

int StatusOfADevice(int descriptor, struct stat* status) {
  int done = faults::state.host.fstat(descriptor, status);
  if (descriptor == 0 && done == 0) {
    status->st_mode = S_IFCHR | 0444;
    status->st_size = 0;
  }
  return done;
}

TEST(RecordReads, ADeviceThatRefusesShortReadsHandsOverEveryMessage) {
  messageDevice = MessageDevice{};
  for (std::size_t at = 0; at < 60; ++at)
    messageDevice.messages.push_back(RandomBytes(200 + at * 97 % 3000, static_cast<unsigned>(at + 300)));
  const std::string bytes = Joined(messageDevice.messages);
  std::string dumped;
  {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[1]);
    StandardInputFrom input(ends[0]);
    faults::Installed installed({});
    faults::state.table.read = ReadAMessage;
    faults::state.table.fstat = StatusOfADevice;
    RunSettings settings = WholeDump();
    settings.inputName = platform::DosName();
    dumped = dump_run::ScanText(settings, false);
  }
  EXPECT_EQ(messageDevice.refused, 0);
  EXPECT_EQ(messageDevice.next, messageDevice.messages.size());
  EXPECT_TRUE(dumped == dump_run::DumpOf(bytes, WholeDump())) << dumped.size() << " bytes";
}

// --- A skip passes over what it skips ------------------------------------

// The dump of bytes in which no line repeats the one before, as the rules
// lay it out: lines of 15 from the first position on while the count lasts,
// and the end mark when the bytes end first. The bytes are those from the
// skip to the input's end.
std::string DumpOfDistinctLines(const std::string& bytes, std::int64_t firstPosition, std::int32_t count) {
  std::string text;
  std::int64_t wanted = count;
  for (std::size_t at = 0; wanted > 0 && at < bytes.size(); at += 15, wanted -= 15) {
    std::string line = bytes.substr(at, 15);
    text += dump_run::ReferenceLines(line, firstPosition + static_cast<std::int64_t>(at), false, true, 16);
    if (line.size() < 15) break;
  }
  if (wanted > 0) text += kEndMark;
  return text;
}

enum class Placing { Named, StandardInputAt, Pipe };

struct SkipCase {
  const char* name;
  Placing placing;
  std::int64_t offset;  // where standard input stands in its file at the start
  std::int32_t skip;
  std::int32_t count;
  std::int64_t shrinkTo;  // the file's size from just before the skip's seek on; -1 it stays
  int seeks;              // the skip's seeks
  std::int64_t mostRead;  // bytes the input's reads deliver at most; -1 no bound
};

struct SkipRun {
  std::string dump;
  int seeks = 0;
  std::int64_t delivered = 0;
};

// The scan of the file (fresh from bytes) as the case places it, with the
// skip's seeks passed on or refused.
SkipRun RunSkip(const SkipCase& c, const std::string& bytes, bool refuse) {
  TempDir folder;
  const std::string path = folder.File("input.bin");
  test_support::WriteFile(path, bytes);
  RunSettings settings = WholeDump();
  settings.skip = c.skip;
  settings.count = c.count;
  settings.inputName = platform::DosName(c.placing == Placing::Named ? folder.DosPath() + "INPUT.BIN" : "");
  skipSeeks = {};
  skipSeeks.refuse = refuse;
  if (c.shrinkTo >= 0) skipSeeks.before = [&] { EXPECT_EQ(truncate(path.c_str(), c.shrinkTo), 0); };
  auto scan = [&] {
    faults::Installed installed({});
    faults::state.table.lseek = SeekOfTheSkip;  // the table in use
    SkipRun run;
    run.dump = dump_run::ScanText(settings, false);
    run.seeks = skipSeeks.asked;
    run.delivered = faults::state.counts.delivered;
    return run;
  };
  SkipRun run;
  if (c.placing == Placing::Pipe) {
    dump_run::PipedStandardInput piped(bytes, 4099);
    run = scan();
  } else if (c.placing == Placing::StandardInputAt) {
    int descriptor = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(lseek(descriptor, static_cast<off_t>(c.offset), SEEK_SET), static_cast<off_t>(c.offset));
    StandardInputFrom input(descriptor);
    run = scan();
  } else {
    run = scan();
  }
  skipSeeks = {};
  return run;
}

// A skip into a file, named or on standard input that starts inside its
// file, is passed with one seek, and shows what reading through shows
// (the same run with its seek refused), which is the dump of the bytes
// from the skip on as the rules lay it out: at and around the block edges,
// at, inside and past the end, in a file that shrinks just before the
// seek. A pipe is read through.
TEST(SkipBySeek, ShowsWhatReadingThroughShows) {
  constexpr std::int64_t kSize = 12 * kBlock + 7;
  constexpr std::int32_t kSize32 = static_cast<std::int32_t>(kSize);
  constexpr std::int32_t kLater = 3 * kBlock + 77;  // inside the fourth block
  constexpr std::int64_t kTwoBlocks = 2 * kBlock;   // the open's read and the seek's
  // clang-format off
  const SkipCase cases[] = {
      {"skip 0", Placing::Named, 0, 0, 150, -1, 0, kBlock},
      {"inside the first block", Placing::Named, 0, 100, 150, -1, 0, kBlock},
      {"exactly a block: read on", Placing::Named, 0, kBlock, 150, -1, 0, -1},
      {"inside a later block", Placing::Named, 0, kLater, 150, -1, 1, kTwoBlocks},
      {"beyond the first 8-block read", Placing::Named, 0, 10 * kBlock + 5, 150, -1, 1, kTwoBlocks},
      {"lines across the edge of the block sought", Placing::Named, 0, 4 * kBlock - 20, 150, -1, 1,
       kTwoBlocks + static_cast<std::int64_t>(kLargestRead)},
      {"the rest of the file from a later block", Placing::Named, 0, 5 * kBlock + 3, 999999, -1, 1, -1},
      {"the last block's first byte", Placing::Named, 0, 12 * kBlock, 150, -1, 1, kBlock + 7},
      {"a short last line", Placing::Named, 0, kSize32 - 10, 150, -1, 1, kTwoBlocks + 7},
      {"at the end", Placing::Named, 0, kSize32, 150, -1, 1, kBlock + 7},
      {"past the end", Placing::Named, 0, kSize32 + 5000, 150, -1, 1, kBlock + 7},
      {"SKIP's largest", Placing::Named, 0, 2147483647, 150, -1, 1, kBlock + 7},
      {"standard input inside its file, a later block", Placing::StandardInputAt, 5000, kLater, 150, -1, 1,
       kTwoBlocks},
      {"standard input inside its file, inside its first block", Placing::StandardInputAt, 5000, 100, 150, -1, 0,
       kBlock},
      {"standard input inside its file, its last line", Placing::StandardInputAt, 5000, kSize32 - 5000 - 15, 150,
       -1, 1, kTwoBlocks},
      {"standard input inside its file, past its end", Placing::StandardInputAt, 5000, kSize32, 150, -1, 1,
       kTwoBlocks},
      {"pipe, inside a later block: read through", Placing::Pipe, 0, kLater, 150, -1, 0, -1},
      {"pipe, past the end: read through", Placing::Pipe, 0, kSize32 + 5000, 150, -1, 0, -1},
      {"shrunk behind the skip, inside its block", Placing::Named, 0, kLater, 150, kLater + 23, 1, kTwoBlocks},
      {"shrunk to the skip's block's start", Placing::Named, 0, kLater, 150, 3 * kBlock, 1, kBlock},
      {"shrunk before the skip, inside its block", Placing::Named, 0, kLater, 150, kLater - 27, 1, kTwoBlocks},
      {"shrunk to nothing", Placing::Named, 0, kLater, 150, 0, 1, kBlock},
      {"shrunk well behind the dump", Placing::Named, 0, kLater, 999999, 8 * kBlock, 1, -1},
      {"shrunk, standard input inside its file", Placing::StandardInputAt, 5000, kLater, 150, 5000 + kLater + 40,
       1, kTwoBlocks},
  };
  // clang-format on
  const std::string bytes = RandomBytes(static_cast<std::size_t>(kSize), 51);
  for (const SkipCase& c : cases) {
    SkipRun sought = RunSkip(c, bytes, false);
    SkipRun readThrough = RunSkip(c, bytes, true);
    EXPECT_EQ(sought.seeks, c.seeks) << c.name;
    EXPECT_EQ(readThrough.seeks, c.seeks) << c.name << ": the seek refused";
    EXPECT_TRUE(sought.dump == readThrough.dump) << c.name << ": " << sought.dump.substr(0, 160)
                                                 << "\nread through: " << readThrough.dump.substr(0, 160);
    // The input: the file from where standard input stood, up to where it
    // was cut.
    std::string input =
        bytes.substr(0, c.shrinkTo >= 0 ? static_cast<std::size_t>(c.shrinkTo) : bytes.size());
    input = input.substr(std::min<std::size_t>(static_cast<std::size_t>(c.offset), input.size()));
    std::string fromSkip =
        input.substr(std::min<std::size_t>(static_cast<std::size_t>(c.skip), input.size()));
    EXPECT_TRUE(sought.dump == DumpOfDistinctLines(fromSkip, static_cast<std::int64_t>(c.skip) + 1, c.count))
        << c.name << ": " << sought.dump.substr(0, 160);
    if (c.mostRead >= 0) {
      EXPECT_LE(sought.delivered, c.mostRead) << c.name;
    }
  }
}

// A skip far into a large file reads no more than one read's worth, the
// open's read included: a 1 GiB file (sparse, so it takes no room) with
// /S:1000000000, named and on standard input that starts inside it.
TEST(SkipBySeek, AFarSkipReadsAtMostOneReadsWorth) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  constexpr std::int32_t kSkip = 1000000000;
  constexpr std::int64_t kStart = 4096;  // standard input's place in the file
  TempDir folder;
  const std::string path = folder.File("large.bin");
  // The bytes shown: at the skip for the named file, kStart further on for
  // standard input.
  const std::string shown = RandomBytes(150 + kStart, 61);
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(ftruncate(file, kGiB), 0);
  ASSERT_EQ(pwrite(file, shown.data(), shown.size(), kSkip), static_cast<ssize_t>(shown.size()));
  close(file);

  for (bool standardInput : {false, true}) {
    const char* what = standardInput ? "standard input inside the file" : "named";
    RunSettings settings = WholeDump();
    settings.skip = kSkip;
    settings.count = 150;
    settings.inputName = platform::DosName(standardInput ? "" : folder.DosPath() + "LARGE.BIN");
    SkipRun run;
    {
      int descriptor = open(path.c_str(), O_RDONLY);
      ASSERT_EQ(lseek(descriptor, standardInput ? kStart : 0, SEEK_SET), standardInput ? kStart : 0);
      StandardInputFrom input(descriptor);
      skipSeeks = {};
      faults::Installed installed({});
      faults::state.table.lseek = SeekOfTheSkip;
      run.dump = dump_run::ScanText(settings, false);
      run.seeks = skipSeeks.asked;
      run.delivered = faults::state.counts.delivered;
      EXPECT_LE(faults::state.counts.reads, 2) << what;
    }
    EXPECT_EQ(run.seeks, 1) << what;
    EXPECT_LE(run.delivered, static_cast<std::int64_t>(kLargestRead)) << what;
    std::string bytes = shown.substr(standardInput ? static_cast<std::size_t>(kStart) : 0, 150);
    EXPECT_TRUE(run.dump == DumpOfDistinctLines(bytes, std::int64_t{kSkip} + 1, 150))
        << what << ": " << run.dump;
  }
}

// A read that fails behind the skip's seek: the skipped bytes are not
// shown, so the header and the report are all, as when reading through
// fails there. A seek that fails is read through: the same dump, the whole
// rest of the file.
TEST(SkipBySeek, AFailedReadOrSeekOfTheSkip) {
  TempDir folder;
  const std::string bytes = RandomBytes(12 * kBlock, 71);
  const DumpInput file{false, &folder};
  const std::int32_t skip = 5 * kBlock + 11;
  Dumped failed = DumpUnder({FailAt(Call::Read, Role::Input, 2, EIO)}, file, bytes, skip);
  EXPECT_TRUE(failed.end.ended);
  EXPECT_EQ(failed.end.status, 30);
  EXPECT_EQ(failed.report, kReadReport);
  EXPECT_EQ(failed.counts.reads, 2);
  EXPECT_EQ(std::count(failed.output.begin(), failed.output.end(), '\n'), 2) << failed.output;

  Dumped sought = DumpUnder({}, file, bytes, skip);
  Dumped readThrough;
  {
    skipSeeks = {};
    skipSeeks.refuse = true;
    readThrough = DumpUnder({}, file, bytes, skip);
  }
  EXPECT_TRUE(sought.end.ended && sought.end.status == 0 && readThrough.end.ended &&
              readThrough.end.status == 0);
  EXPECT_GT(readThrough.counts.delivered, static_cast<std::int64_t>(skip));
  // The open's block, then the file from the block that holds the first
  // byte shown on: the blocks between are never read.
  EXPECT_EQ(sought.counts.delivered, static_cast<std::int64_t>(kBlock + bytes.size() - 5 * kBlock));
  EXPECT_TRUE(sought.output == readThrough.output) << sought.output << "\nread through:\n"
                                                   << readThrough.output;
  skipSeeks = {};
}

// A read-only loop device over a file while the object lives; the host
// detaches it when its last descriptor closes, also after a crash. Empty
// (path() "") where loop devices cannot be made: no root, or a container.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& backing) {
    int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return;
    int number = ioctl(control, LOOP_CTL_GET_FREE);
    close(control);
    if (number < 0) return;
    std::string path = "/dev/loop" + std::to_string(number);
    int device = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int file = open(backing.c_str(), O_RDONLY | O_CLOEXEC);
    bool attached = device >= 0 && file >= 0 && ioctl(device, LOOP_SET_FD, file) == 0;
    if (file >= 0) close(file);
    if (!attached) {
      if (device >= 0) close(device);
      return;
    }
    loop_info64 info{};
    info.lo_flags = LO_FLAGS_AUTOCLEAR;
    ioctl(device, LOOP_SET_STATUS64, &info);
    device_ = device;
    path_ = path;
  }
  ~LoopDevice() {
    if (device_ < 0) return;
    ioctl(device_, LOOP_CLR_FD, 0);
    close(device_);
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }

 private:
  int device_ = -1;
  std::string path_;
};

// A block device seeks as a file does: the skip into a loop device over a
// file, by name and on standard input, at a later block and past the end.
TEST(SkipBySeek, ABlockDevice) {
  TempDir folder;
  const std::string bytes = RandomBytes(64 * kBlock, 81);  // whole sectors of 512
  test_support::WriteFile(folder.File("disk.img"), bytes);
  LoopDevice loop(folder.File("disk.img"));
  if (loop.path().empty())
    GTEST_SKIP() << "no loop device can be made here (it needs root, and a host that has them)";
  std::string dosName = "C:" + loop.path();
  for (char& character : dosName) character = character == '/' ? '\\' : character;
  for (std::int32_t skip : {40 * kBlock + 33, 64 * kBlock + 1000}) {
    for (bool standardInput : {false, true}) {
      std::string what =
          std::string(standardInput ? "standard input" : "by name") + ", skip " + std::to_string(skip);
      RunSettings settings = WholeDump();
      settings.skip = skip;
      settings.count = 150;
      settings.inputName = platform::DosName(standardInput ? "" : dosName);
      SkipRun run;
      {
        StandardInputFrom input(open(loop.path().c_str(), O_RDONLY));
        skipSeeks = {};
        faults::Installed installed({});
        faults::state.table.lseek = SeekOfTheSkip;
        run.dump = dump_run::ScanText(settings, false);
        run.seeks = skipSeeks.asked;
        run.delivered = faults::state.counts.delivered;
      }
      EXPECT_EQ(run.seeks, 1) << what;
      EXPECT_LE(run.delivered, static_cast<std::int64_t>(2 * kBlock)) << what;
      std::string fromSkip =
          bytes.substr(std::min<std::size_t>(static_cast<std::size_t>(skip), bytes.size()));
      EXPECT_TRUE(run.dump == DumpOfDistinctLines(fromSkip, std::int64_t{skip} + 1, 150))
          << what << ": " << run.dump;
    }
  }
}

}  // namespace
