// SPDX-License-Identifier: MIT
// The output channel on files and the standard output, the run-time error
// report, and the ends of the program: nothing committed is ever lost.
#include "platform/console/channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/system_calls.h"
#include "platform/console/console.h"
#include "platform/console/program.h"
#include "platform/start.h"
#include "test_support.h"

namespace {

constexpr std::size_t kBufferSize = 4096;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 97) % 26);
  return bytes;
}

// Writes the text through the hot path in pieces of the given size.
void CommitInPieces(std::string_view text, std::size_t piece) {
  while (!text.empty()) {
    std::size_t size = text.size() < piece ? text.size() : piece;
    char* room = platform::ReserveOutput(size);
    for (std::size_t i = 0; i < size; ++i) room[i] = text[i];
    platform::CommitOutput(size);
    text.remove_prefix(size);
  }
}

// "Runtime error NNN at XXXX:XXXX." and CR LF, whatever the location.
bool IsReport(const std::string& line, const std::string& number) {
  std::string head = "Runtime error " + number + " at ";
  if (line.size() != head.size() + 12 || !line.starts_with(head) || !line.ends_with(".\r\n")) return false;
  for (std::size_t i = head.size(); i < head.size() + 9; ++i) {
    char c = line[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == head.size() + 4 ? c != ':' : !hex) return false;
  }
  return true;
}

// Inside a death test's child: standard output goes to a file.
void StandardOutputTo(const std::string& path) {
  int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0 || dup2(descriptor, 1) != 1) _exit(99);
  close(descriptor);
}

void StartAsBytelens() {
  char program[] = "bytelens";
  char* arguments[] = {program, nullptr};
  platform::StartProgram(1, arguments);
}

// Writes beyond the limit fail (EFBIG) instead of raising SIGXFSZ.
void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(97);
}

class Channel : public ::testing::Test {
 protected:
  std::string Out() const { return test_support::ReadFile(folder_.File("out.txt")); }
  std::string Report() const { return test_support::ReadFile(folder_.File("stdout.txt")); }
  std::string OutName() const { return folder_.DosPath() + "OUT.TXT"; }
  std::string StdoutPath() const { return folder_.File("stdout.txt"); }

  test_support::TempDir folder_;
  char buffer_[kBufferSize];
};

TEST_F(Channel, FileGetsEveryByteInOrder) {
  ASSERT_EQ(platform::BindOutputToFile(OutName(), buffer_, sizeof buffer_).error, platform::kNoError);
  std::string big = Pattern(10000);
  std::string lines = Pattern(30000);
  platform::WriteText("head");
  platform::WriteChar('!');
  platform::WriteLineEnd();
  platform::WriteText(big);  // more than the buffer holds
  CommitInPieces(lines, 97);
  platform::FlushOutput();
  CommitInPieces(lines.substr(0, kBufferSize), kBufferSize);  // a whole buffer at once
  platform::CloseOutput();
  platform::CloseOutput();  // a second close does nothing
  EXPECT_EQ(Out(), "head!\r\n" + big + lines + lines.substr(0, kBufferSize));
}

// The writes the channel makes to one descriptor: where each began in the
// file and how many bytes it took.
struct WriteRecord {
  int descriptor = -1;
  std::vector<std::pair<off_t, std::size_t>> writes;
};
WriteRecord recorded;

ssize_t RecordingWrite(int descriptor, const void* bytes, std::size_t size) {
  if (descriptor == recorded.descriptor) {
    int flags = fcntl(descriptor, F_GETFL);
    struct stat status {};
    fstat(descriptor, &status);
    off_t at = (flags & O_APPEND) != 0 ? status.st_size : lseek(descriptor, 0, SEEK_CUR);
    recorded.writes.emplace_back(at, size);
  }
  return write(descriptor, bytes, size);
}

// To a regular file a full buffer is written up to a page boundary of the
// file, counted from where the file stood: every write but the last ends on
// one, and the file gets every byte in order.
TEST_F(Channel, FullBuffersGoToARegularFileInWholePages) {
  struct Case {
    const char* name;
    std::size_t before;  // bytes the file holds when the channel is bound
    bool append;
  };
  const Case cases[] = {
      {"from the start", 0, false}, {"from inside a page", 1000, false}, {"appending", 5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder_.File("stdout.txt");
    std::string before = Pattern(c.before);
    int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | (c.append ? O_APPEND : 0), 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    if (c.append) lseek(file, 0, SEEK_SET);  // appends land at the end wherever the offset stands
    int saved = dup(1);
    ASSERT_EQ(dup2(file, 1), 1);

    recorded = WriteRecord{1, {}};
    platform::SystemCalls calls = platform::HostSystemCalls();
    calls.write = RecordingWrite;
    platform::UseSystemCalls(&calls);
    char buffer[4 * platform::kPageSize];  // four pages
    ASSERT_EQ(platform::BindOutputToFile("", buffer, sizeof buffer).error, platform::kNoError);
    std::string lines = Pattern(50000);
    CommitInPieces(lines, 97);
    platform::WriteText(lines.substr(0, 20000));
    platform::CloseOutput();
    platform::UseSystemCalls(nullptr);

    dup2(saved, 1);
    close(saved);
    close(file);
    EXPECT_EQ(test_support::ReadFile(path), before + lines + lines.substr(0, 20000));
    ASSERT_GE(recorded.writes.size(), 4u);
    for (std::size_t i = 0; i + 1 < recorded.writes.size(); ++i) {
      auto [at, size] = recorded.writes[i];
      EXPECT_EQ((at + static_cast<off_t>(size)) % platform::kPageSize, 0)
          << "write " << i << " at " << at << " of " << size;
    }
  }
}

// Anything but a regular file gets the full buffer whole.
TEST_F(Channel, FullBuffersGoToAPipeWhole) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int saved = dup(1);
  ASSERT_EQ(dup2(ends[1], 1), 1);
  close(ends[1]);
  std::string received;
  std::thread reader([&] { received = test_support::ReadToEnd(ends[0]); });

  recorded = WriteRecord{1, {}};
  platform::SystemCalls calls = platform::HostSystemCalls();
  calls.write = [](int descriptor, const void* bytes, std::size_t size) -> ssize_t {
    if (descriptor == recorded.descriptor) recorded.writes.emplace_back(0, size);
    return write(descriptor, bytes, size);
  };
  platform::UseSystemCalls(&calls);
  ASSERT_EQ(platform::BindOutputToFile("", buffer_, sizeof buffer_).error, platform::kNoError);
  std::string text = Pattern(3 * kBufferSize);
  platform::WriteText(text);
  platform::CloseOutput();
  platform::UseSystemCalls(nullptr);
  dup2(saved, 1);
  close(saved);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received, text);
  ASSERT_EQ(recorded.writes.size(), 3u);
  for (auto [at, size] : recorded.writes) EXPECT_EQ(size, kBufferSize);
}

TEST_F(Channel, BindFailureKeepsTheConsole) {
  EXPECT_EQ(platform::BindOutputToFile(folder_.DosPath() + "NOWHERE\\OUT.TXT", buffer_, sizeof buffer_).error,
            platform::kPathNotFound);
  EXPECT_EQ(platform::BindOutputToFile(folder_.DosPath(), buffer_, sizeof buffer_).error,
            platform::kAccessDenied);
  EXPECT_EQ(platform::FinishOutput(), platform::kNoError);
}

TEST_F(Channel, RunTimeErrorReportFormat) {
  struct Case {
    platform::DosError number;
    platform::CodeLocation where;
    const char* want;
  };
  const Case cases[] = {
      {2, {0x0000, 0x0000}, "Runtime error 002 at 0000:0000.\r\n"},
      {30, {0x0001, 0x00A2}, "Runtime error 030 at 0001:00A2.\r\n"},
      {203, {0xBEEF, 0xfa0c}, "Runtime error 203 at BEEF:FA0C.\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          StandardOutputTo(StdoutPath());
          platform::RunTimeError(c.where, {platform::FailedStep::Open, c.number, {}});
        },
        ::testing::ExitedWithCode(c.number), "")
        << "number " << c.number;
    EXPECT_EQ(Report(), c.want) << "number " << c.number;
  }
}

// Behind the report the console shows the line in words, LF alone: what
// failed, the name with its control codes as glyphs, and why: the host's
// reason, or the DOS rule's where the host gave none.
TEST_F(Channel, ReportIsFollowedByItsLineInWords) {
  using platform::DosRule;
  using platform::FailedStep;
  struct Case {
    platform::Failure failure;  // with the number the report shows
    const char* want;
  };
  const Case cases[] = {
      {{FailedStep::Open, 2, "nofile.bin", ENOENT},
       "bytelens: cannot open nofile.bin: No such file or directory"},
      {{FailedStep::Open, 5, "", EACCES}, "bytelens: cannot read standard input: Permission denied"},
      {{FailedStep::Create, 3, "nodir\\out.txt"},
       "bytelens: cannot create nodir\\out.txt: No such file or directory"},
      {{FailedStep::Create, 5, "ro.txt", 0, DosRule::ReadOnlyFile},
       "bytelens: cannot create ro.txt: read-only file"},
      {{FailedStep::Create, 5, "somedir", 0, DosRule::Folder},
       "bytelens: cannot create somedir: is a folder"},
      {{FailedStep::Create, 5, "somedir", EISDIR}, "bytelens: cannot create somedir: is a folder"},
      {{FailedStep::Create, 4, "out.txt", EMFILE}, "bytelens: cannot create out.txt: Too many open files"},
      {{FailedStep::Open, 4, "in.bin"}, "bytelens: cannot open in.bin: Too many open files"},
      {{FailedStep::Create, 6, ""}, "bytelens: write error on standard output: standard output is closed"},
      {{FailedStep::Read, 30, "a.bin", EIO}, "bytelens: read error on a.bin: Input/output error"},
      {{FailedStep::Write, 101, "out.txt", ENOSPC},
       "bytelens: write error on out.txt: No space left on device"},
      {{FailedStep::Write, 101, ""},
       "bytelens: write error on standard output: wrote fewer bytes than asked"},
      {{FailedStep::Close, 101, "out.txt", EIO}, "bytelens: cannot close out.txt: Input/output error"},
      {{FailedStep::HelpFile, 30, "C:\\HELP\\BYTELENS.HLP", EIO},
       "bytelens: cannot read the help file C:\\HELP\\BYTELENS.HLP: Input/output error"},
      {{FailedStep::Heap, 203, {}, ENOMEM}, "bytelens: out of memory: Cannot allocate memory"},
      // Nothing in a name rings, moves the cursor or starts a sequence.
      {{FailedStep::Open, 2, "a\a\r\x1b[2Jb", ENOENT},
       "bytelens: cannot open a\u2022\u266a\u2190[2Jb: No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string errorPath = folder_.File("stderr.txt");
    EXPECT_EXIT(
        {
          StandardOutputTo(StdoutPath());
          int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (errors < 0 || dup2(errors, 2) != 2) _exit(99);
          setlocale(LC_ALL, "C.UTF-8");
          platform::ConsoleStart();
          platform::RunTimeError({0x0000, 0x01C6}, c.failure);
        },
        ::testing::ExitedWithCode(c.failure.error), "")
        << c.want;
    std::string report = "Runtime error " +
                         std::string(c.failure.error < 10    ? "00"
                                     : c.failure.error < 100 ? "0"
                                                             : "") +
                         std::to_string(c.failure.error) + " at 0000:01C6.\r\n";
    EXPECT_EQ(Report(), report) << c.want;
    // The standard output is a file: the console shows the report line too.
    EXPECT_EQ(test_support::ReadFile(errorPath), report + c.want + "\n");
  }
}

// The dump on the standard output is flushed before the report, which
// follows it on the same, never closed, stream.
TEST_F(Channel, ReportFollowsTheFlushedStandardOutput) {
  EXPECT_EXIT(
      {
        StandardOutputTo(StdoutPath());
        if (platform::BindOutputToFile("", buffer_, sizeof buffer_).error != platform::kNoError) _exit(98);
        platform::WriteText("dump text");
        platform::WriteLineEnd();
        platform::RunTimeError(platform::CodeLocation{0x0001, 0x0002},
                               {platform::FailedStep::Write, 5, "", 0, platform::DosRule::None});
      },
      ::testing::ExitedWithCode(5), "");
  EXPECT_EQ(Report(), "dump text\r\nRuntime error 005 at 0001:0002.\r\n");
}

TEST_F(Channel, FullDeviceEndsWithError101) {
  EXPECT_EXIT(
      {
        StandardOutputTo(StdoutPath());
        if (platform::BindOutputToFile("C:\\dev\\full", buffer_, sizeof buffer_).error != platform::kNoError)
          _exit(98);
        platform::WriteText("hello");
        platform::EndProgram(0);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_TRUE(IsReport(Report(), "101")) << Report();
}

// A disk that fills up part-way (here a file size limit): the bytes that
// fitted stay written, then error 101.
TEST_F(Channel, DiskFullKeepsWhatWasWritten) {
  std::string dump = Pattern(20000);
  EXPECT_EXIT(
      {
        StandardOutputTo(StdoutPath());
        LimitFileSize(6000);
        if (platform::BindOutputToFile(OutName(), buffer_, sizeof buffer_).error != platform::kNoError)
          _exit(98);
        CommitInPieces(dump, 100);
        platform::EndProgram(0);
      },
      ::testing::ExitedWithCode(101), "");
  EXPECT_EQ(Out(), dump.substr(0, 6000));
  EXPECT_TRUE(IsReport(Report(), "101")) << Report();
}

// The report flushes the channel; when that flush fails too, the first
// report is the only one.
TEST_F(Channel, FailingFlushInsideTheReportStartsNoSecond) {
  EXPECT_EXIT(
      {
        StandardOutputTo(StdoutPath());
        if (platform::BindOutputToFile("C:\\DEV\\FULL", buffer_, sizeof buffer_).error != platform::kNoError)
          _exit(98);
        platform::WriteText("lost");
        platform::RunTimeError(platform::CodeLocation{0x0002, 0x0010},
                               {platform::FailedStep::Read, 30, "A.BIN", 0, platform::DosRule::None});
      },
      ::testing::ExitedWithCode(30), "");
  EXPECT_EQ(Report(), "Runtime error 030 at 0002:0010.\r\n");
}

TEST_F(Channel, EndProgramFlushesAndExits) {
  EXPECT_EXIT(
      {
        if (platform::BindOutputToFile(OutName(), buffer_, sizeof buffer_).error != platform::kNoError)
          _exit(98);
        platform::WriteText("kept");
        platform::EndProgram(7);
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(Out(), "kept");
}

TEST_F(Channel, CtrlBreakFlushesAndExits255) {
  EXPECT_EXIT(
      {
        if (platform::BindOutputToFile(OutName(), buffer_, sizeof buffer_).error != platform::kNoError)
          _exit(98);
        platform::WriteText("kept");
        platform::CtrlBreak();
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EQ(Out(), "kept");
}

TEST_F(Channel, InterruptWritesWhatWasCommitted) {
  EXPECT_EXIT(
      {
        StartAsBytelens();
        if (platform::BindOutputToFile(OutName(), buffer_, sizeof buffer_).error != platform::kNoError)
          _exit(98);
        platform::WriteText("committed");
        platform::ReserveOutput(10)[0] = 'x';  // reserved, never committed
        raise(SIGINT);
        _exit(96);
      },
      ::testing::ExitedWithCode(255), "\\^C");
  EXPECT_EQ(Out(), "committed");
}

// Start-up with every standard descriptor closed: each is opened on
// /dev/null, so a file opened next takes none of their numbers, and the
// channel is never bound to the closed standard output (error 6, invalid
// handle).
TEST_F(Channel, ClosedStandardDescriptorsKeepTheirNumbers) {
  EXPECT_EXIT(
      {
        for (int descriptor = 0; descriptor < 3; ++descriptor) close(descriptor);
        StartAsBytelens();
        for (int descriptor = 0; descriptor < 3; ++descriptor)
          if (fcntl(descriptor, F_GETFD) < 0) _exit(10 + descriptor);
        int next = open(".", O_RDONLY);
        if (next < 3) _exit(20);
        close(next);
        if (platform::BindOutputToFile("", buffer_, sizeof buffer_).error != platform::kInvalidHandle)
          _exit(21);
        if (platform::BindOutputToFile(OutName(), buffer_, sizeof buffer_).error != platform::kNoError)
          _exit(22);
        platform::WriteText("named");
        platform::EndProgram(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Out(), "named");
}

// SIGINT while a flush waits on a full pipe: the flush completes, then the
// program ends as Ctrl-Break; the reader gets whole lines of the dump, in
// order, none twice.
TEST(Interrupt, DuringABlockedFlushTheOutputStaysAPrefix) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string dump = Pattern(400000);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ends[0]);
    dup2(ends[1], 1);
    close(ends[1]);
    StartAsBytelens();
    static char buffer[kBufferSize];
    if (platform::BindOutputToFile("", buffer, sizeof buffer).error != platform::kNoError) _exit(98);
    CommitInPieces(dump, 100);
    platform::EndProgram(0);
  }
  close(ends[1]);
  // Bytes in the pipe mean the child's start-up, with its handler, is done;
  // once the pipe has no room left for another buffer, the child's flush
  // waits on it.
  const int room = fcntl(ends[0], F_GETPIPE_SZ);
  bool waiting =
      room > 0 && test_support::Eventually([&] {
        int unread = 0;
        return ioctl(ends[0], FIONREAD, &unread) == 0 && unread > room - static_cast<int>(kBufferSize);
      });
  EXPECT_TRUE(waiting) << "the child never filled the pipe";
  kill(child, SIGINT);
  std::string got = test_support::ReadToEnd(ends[0]);
  close(ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_LT(got.size(), dump.size());
  EXPECT_EQ(got.size() % 100, 0u);
  EXPECT_TRUE(got == dump.substr(0, got.size())) << "the output is no prefix of the dump";
}

}  // namespace
