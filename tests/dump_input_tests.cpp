// SPDX-License-Identifier: MIT
// The input's bytes are the bytes its reads deliver: pseudo-files of /proc
// and /sys, by name and on standard input, a file cut or grown by a second
// descriptor between two block reads, a terminal, which is never read, and
// a stream, read as the scan needs its bytes, records and devices, whose
// reads offer room for a whole one; a skip, which seeks where the input can
// and shows what reading through shows. (The whole dump under the host's
// faults: dump_driver_faults_tests.cpp.)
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
#include "dump_under_faults.h"
#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/program.h"
#include "platform/files/files.h"
#include "platform/process/clock.h"
#include "program_end.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

using faults::Call;
using faults::Effect;
using faults::Role;
using test_support::RandomBytes;
using test_support::TempDir;
using whole_dump::CleanDump;
using whole_dump::dumpBuffer;
using whole_dump::Dumped;
using whole_dump::DumpInput;
using whole_dump::DumpUnder;
using whole_dump::FailAt;
using whole_dump::kEndMark;
using whole_dump::kReadReport;
using whole_dump::SeekOfTheSkip;
using whole_dump::Shorten;
using whole_dump::skipSeeks;
using whole_dump::WholeDump;

// A block is 160 records of 128 bytes, a fixed size: the one place a test
// states it. The tests aim at its edges through kBlockSize.
static_assert(kBlockSize == 20480, "a block is 160 records of 128 bytes");
constexpr std::size_t kBlock = kBlockSize;
// The most that one read may take.
constexpr std::size_t kLargestRead = kReadSize;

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
  std::size_t full = sizeof dumpBuffer.bytes - platform::kPageSize;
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
      {"a record of the whole least room", {kLeastStreamRoom, 15}, 4096, true},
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
