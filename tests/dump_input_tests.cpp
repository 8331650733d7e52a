// The input's bytes are the bytes its reads deliver: pseudo-files of /proc
// and /sys, by name and on standard input, a file cut or grown by a second
// descriptor between two block reads, and a terminal, which is never read.
#include "dump/byte_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "dump/driver.h"
#include "dump_run.h"
#include "platform/files.h"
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
      TakeBytes(take);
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
  if (static_cast<std::size_t>(status.st_size) <= direct.size()) GTEST_SKIP() << hostPath << " reports its true size";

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
  const Case cases[] = {
      {"cut to nothing", 0},
      {"cut within the third block, within a record", 2 * kBlock + 77},
      {"cut behind the largest first read", static_cast<std::int64_t>(kLargestRead + 3 * kBlock + 1)},
      {"cut to one byte less", static_cast<std::int64_t>(originalSize - 1)},
      {"grown by a block", static_cast<std::int64_t>(originalSize + kBlock)},
  };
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

}  // namespace
