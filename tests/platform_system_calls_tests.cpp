// SPDX-License-Identifier: MIT
// The table of system calls: a test's table takes the layer's calls, and the
// host's comes back when the test puts it back. Through it, the file
// services meet every fault the host can give, in process: each host error
// and the DOS error it maps to, short reads and writes, EINTR and EAGAIN,
// a write that takes nothing, a full disk, a failing read or close.
#include "platform/base/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/dos_errors.h"
#include "platform/files/files.h"
#include "system_call_faults.h"
#include "test_support.h"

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

// --- The error map ---------------------------------------------------------

TEST(DosErrorOf, EveryRowOfTheMap) {
  using platform::HostCall;
  struct Case {
    int hostError;
    HostCall call;
    platform::DosError want;
  };
  // clang-format off
  const Case cases[] = {
      // A missing component: a folder on the way 3, the last one 2.
      {ENOENT, HostCall::PathPart, platform::kPathNotFound},
      {ENOENT, HostCall::LastPart, platform::kFileNotFound},
      {ENOENT, HostCall::Read, platform::kFileNotFound},
      {ENOTDIR, HostCall::PathPart, platform::kPathNotFound},
      {ENOTDIR, HostCall::LastPart, platform::kPathNotFound},
      {ENOTDIR, HostCall::Read, platform::kPathNotFound},
      {EMFILE, HostCall::LastPart, platform::kTooManyOpenFiles},
      {ENFILE, HostCall::PathPart, platform::kTooManyOpenFiles},
      {ENOMEM, HostCall::LastPart, platform::kNotEnoughMemory},
      {ENOMEM, HostCall::Read, platform::kNotEnoughMemory},
      {EACCES, HostCall::LastPart, platform::kAccessDenied},
      {EPERM, HostCall::Write, platform::kAccessDenied},
      {EROFS, HostCall::Write, platform::kAccessDenied},
      {EISDIR, HostCall::Read, platform::kAccessDenied},
      // A read failure is 30; as a write or an open it is no read fault.
      {EIO, HostCall::Read, platform::kReadFault},
      {EIO, HostCall::Write, platform::kDiskWriteFault},
      {EIO, HostCall::LastPart, platform::kAccessDenied},
      // Bytes that did not all reach the file: 101, only for a write.
      {ENOSPC, HostCall::Write, platform::kDiskWriteFault},
      {EDQUOT, HostCall::Write, platform::kDiskWriteFault},
      {EFBIG, HostCall::Write, platform::kDiskWriteFault},
      {ENOSPC, HostCall::Read, platform::kAccessDenied},
      {ENOSPC, HostCall::LastPart, platform::kAccessDenied},
      // Anything else is 5.
      {EINVAL, HostCall::Read, platform::kAccessDenied},
      // A stale descriptor is DOS's invalid handle, whatever the call.
      {EBADF, HostCall::Write, platform::kInvalidHandle},
      {EBADF, HostCall::Read, platform::kInvalidHandle},
      {EBADF, HostCall::LastPart, platform::kInvalidHandle},
      {ECONNRESET, HostCall::Read, platform::kAccessDenied},
      {ELOOP, HostCall::PathPart, platform::kAccessDenied},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DosErrorOf(c.hostError, c.call), c.want)
        << std::strerror(c.hostError) << " as call " << static_cast<int>(c.call);
  }
}

// --- The file services under faults ----------------------------------------

using faults::Call;
using faults::Effect;
using faults::Fault;
using faults::Role;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(at * 13 + at / 7);
  return bytes;
}

// A pipe that holds the bytes, its writer closed: every read finds what it
// asks for at once, up to the end.
int PipeHolding(const std::string& bytes) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(ends[1]);
  return ends[0];
}

struct ReadCase {
  const char* name;
  bool stream;  // ReadStream, one read; else ReadFile, to the end
  std::vector<Fault> script;
  std::int64_t bytes;  // delivered
  platform::DosError error;
  int hostError;
};

// 300 bytes in a pipe, read with a block of 4,096. A fault at one call
// leaves the calls before it as they were; a read that fails keeps the
// bytes delivered before it.
TEST(FaultsUnderTheFileServices, Reads) {
  const std::string bytes = Pattern(300);
  // clang-format off
  const ReadCase cases[] = {
      {"no fault, file", false, {}, 300, platform::kNoError, 0},
      {"no fault, stream", true, {}, 300, platform::kNoError, 0},
      {"reads of 1 byte, file", false, {{Call::Read, Role::Input, 0, Effect::Shorten, 0, 1}}, 300, 0, 0},
      {"reads of 100 bytes, file", false, {{Call::Read, Role::Input, 0, Effect::Shorten, 0, 100}}, 300, 0, 0},
      {"a read of 1 byte, stream", true, {{Call::Read, Role::Input, 0, Effect::Shorten, 0, 1}}, 1, 0, 0},
      {"a read of 100 bytes, stream", true, {{Call::Read, Role::Input, 0, Effect::Shorten, 0, 100}}, 100, 0, 0},
      {"EINTR at the first read, file", false, {{Call::Read, Role::Input, 1, Effect::Fail, EINTR}}, 300, 0, 0},
      {"EINTR at the first read, stream", true, {{Call::Read, Role::Input, 1, Effect::Fail, EINTR}}, 300, 0, 0},
      {"EINTR at the second read, file",
       false,
       {{Call::Read, Role::Input, 1, Effect::Shorten, 0, 100}, {Call::Read, Role::Input, 2, Effect::Fail, EINTR}},
       300, 0, 0},
      {"EAGAIN at the first read, file", false, {{Call::Read, Role::Input, 1, Effect::Fail, EAGAIN}}, 300, 0, 0},
      {"EAGAIN at the first read, stream", true, {{Call::Read, Role::Input, 1, Effect::Fail, EAGAIN}}, 300, 0, 0},
      {"EAGAIN at the second read, file",
       false,
       {{Call::Read, Role::Input, 1, Effect::Shorten, 0, 100}, {Call::Read, Role::Input, 2, Effect::Fail, EAGAIN}},
       300, 0, 0},
      {"EAGAIN, then EINTR in the wait",
       true,
       {{Call::Read, Role::Input, 1, Effect::Fail, EAGAIN}, {Call::Poll, Role::Any, 1, Effect::Fail, EINTR}},
       300, 0, 0},
      {"EAGAIN, then a wait that fails",
       true,
       {{Call::Read, Role::Input, 1, Effect::Fail, EAGAIN}, {Call::Poll, Role::Any, 1, Effect::Fail, EINVAL}},
       0, platform::kAccessDenied, EINVAL},
      {"EIO at the first read", false, {{Call::Read, Role::Input, 1, Effect::Fail, EIO}}, 0, platform::kReadFault, EIO},
      {"EIO at the first read, stream", true, {{Call::Read, Role::Input, 1, Effect::Fail, EIO}}, 0,
       platform::kReadFault, EIO},
      {"EIO at the third read",
       false,
       {{Call::Read, Role::Input, 1, Effect::Shorten, 0, 100},
        {Call::Read, Role::Input, 2, Effect::Shorten, 0, 100},
        {Call::Read, Role::Input, 3, Effect::Fail, EIO}},
       200, platform::kReadFault, EIO},
      {"EBADF", false, {{Call::Read, Role::Input, 1, Effect::Fail, EBADF}}, 0, platform::kInvalidHandle, EBADF},
  };
  // clang-format on
  for (const ReadCase& c : cases) {
    int descriptor = PipeHolding(bytes);
    platform::ReadResult read;
    std::vector<char> block(4096);
    {
      faults::Installed installed(c.script, descriptor);
      platform::FileHandle file{descriptor, false};
      read = c.stream ? platform::ReadStream(file, block.data(), block.size())
                      : platform::ReadFile(file, block.data(), block.size());
    }
    close(descriptor);
    EXPECT_EQ(read.bytes, c.bytes) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_EQ(read.hostError, c.hostError) << c.name;
    EXPECT_EQ(std::string(block.data(), static_cast<std::size_t>(read.bytes)),
              bytes.substr(0, static_cast<std::size_t>(read.bytes)))
        << c.name;
  }
}

struct WriteCase {
  const char* name;
  std::vector<Fault> script;
  std::size_t stored;  // bytes that reach the file
  platform::DosError error;
  int hostError;
};

// 300 bytes written to a file. What reaches it is always the first bytes.
TEST(FaultsUnderTheFileServices, Writes) {
  const std::string bytes = Pattern(300);
  // clang-format off
  const WriteCase cases[] = {
      {"no fault", {}, 300, platform::kNoError, 0},
      {"writes of 1 byte", {{Call::Write, Role::Output, 0, Effect::Shorten, 0, 1}}, 300, 0, 0},
      {"writes of 100 bytes", {{Call::Write, Role::Output, 0, Effect::Shorten, 0, 100}}, 300, 0, 0},
      {"EINTR at the first write", {{Call::Write, Role::Output, 1, Effect::Fail, EINTR}}, 300, 0, 0},
      {"EINTR at the second write",
       {{Call::Write, Role::Output, 1, Effect::Shorten, 0, 100}, {Call::Write, Role::Output, 2, Effect::Fail, EINTR}},
       300, 0, 0},
      {"EAGAIN at the first write", {{Call::Write, Role::Output, 1, Effect::Fail, EAGAIN}}, 300, 0, 0},
      {"EAGAIN at the second write",
       {{Call::Write, Role::Output, 1, Effect::Shorten, 0, 100}, {Call::Write, Role::Output, 2, Effect::Fail, EAGAIN}},
       300, 0, 0},
      {"EAGAIN, then EINTR in the wait",
       {{Call::Write, Role::Output, 1, Effect::Fail, EAGAIN}, {Call::Poll, Role::Any, 1, Effect::Fail, EINTR}},
       300, 0, 0},
      {"a write that takes no byte", {{Call::Write, Role::Output, 1, Effect::Shorten, 0, 0}}, 0,
       platform::kDiskWriteFault, 0},
      {"a write that takes no byte after one of 100",
       {{Call::Write, Role::Output, 1, Effect::Shorten, 0, 100}, {Call::Write, Role::Output, 2, Effect::Shorten, 0, 0}},
       100, platform::kDiskWriteFault, 0},
      {"ENOSPC at the first write", {{Call::Write, Role::Output, 1, Effect::Fail, ENOSPC}}, 0,
       platform::kDiskWriteFault, ENOSPC},
      {"ENOSPC at the third write",
       {{Call::Write, Role::Output, 1, Effect::Shorten, 0, 100},
        {Call::Write, Role::Output, 2, Effect::Shorten, 0, 100},
        {Call::Write, Role::Output, 3, Effect::Fail, ENOSPC}},
       200, platform::kDiskWriteFault, ENOSPC},
      {"EDQUOT", {{Call::Write, Role::Output, 1, Effect::Fail, EDQUOT}}, 0, platform::kDiskWriteFault, EDQUOT},
      {"EFBIG", {{Call::Write, Role::Output, 1, Effect::Fail, EFBIG}}, 0, platform::kDiskWriteFault, EFBIG},
      {"EIO", {{Call::Write, Role::Output, 1, Effect::Fail, EIO}}, 0, platform::kDiskWriteFault, EIO},
      {"EPIPE", {{Call::Write, Role::Output, 1, Effect::Fail, EPIPE}}, 0, platform::kAccessDenied, EPIPE},
  };
  // clang-format on
  for (const WriteCase& c : cases) {
    test_support::TempDir folder;
    int descriptor = open(folder.File("out.bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(descriptor, 0);
    platform::WriteResult written;
    {
      faults::Installed installed(c.script, -1, descriptor);
      written =
          platform::WriteFile(platform::FileHandle{descriptor, false, true}, bytes.data(), bytes.size());
    }
    close(descriptor);
    EXPECT_EQ(written.error, c.error) << c.name;
    EXPECT_EQ(written.hostError, c.hostError) << c.name;
    EXPECT_EQ(test_support::ReadFile(folder.File("out.bin")), bytes.substr(0, c.stored)) << c.name;
  }
}

// A failed close maps as a read for a file opened for reading, as a write
// for one created for writing; EINTR is no failure (Linux has released the
// descriptor); a standard stream is never closed.
TEST(FaultsUnderTheFileServices, Closes) {
  struct Case {
    const char* name;
    bool created;
    int hostError;  // the close fails with it; 0 for none
    platform::DosError want;
  };
  // clang-format off
  const Case cases[] = {
      {"input, no fault", false, 0, platform::kNoError},
      {"input, EIO", false, EIO, platform::kReadFault},
      {"input, EINTR", false, EINTR, platform::kNoError},
      {"input, EBADF", false, EBADF, platform::kInvalidHandle},
      {"output, no fault", true, 0, platform::kNoError},
      {"output, EIO", true, EIO, platform::kDiskWriteFault},
      {"output, ENOSPC", true, ENOSPC, platform::kDiskWriteFault},
      {"output, EDQUOT", true, EDQUOT, platform::kDiskWriteFault},
      {"output, EINTR", true, EINTR, platform::kNoError},
  };
  // clang-format on
  for (const Case& c : cases) {
    test_support::TempDir folder;
    test_support::WriteFile(folder.File("file.bin"), "bytes");
    const std::string name = folder.DosPath() + "FILE.BIN";
    platform::OpenResult opened =
        c.created ? platform::CreateFile(name) : platform::OpenExistingFile(name, platform::kOpenReadOnly);
    ASSERT_EQ(opened.error, platform::kNoError) << c.name;
    EXPECT_EQ(opened.file.output, c.created) << c.name;
    std::vector<Fault> script;
    if (c.hostError != 0) script.push_back({Call::Close, Role::Any, 1, Effect::Fail, c.hostError});
    int descriptor = opened.file.descriptor;
    platform::CloseResult closed;
    {
      faults::Installed installed(script, c.created ? -1 : descriptor, c.created ? descriptor : -1);
      closed = platform::CloseFile(opened.file);
    }
    EXPECT_EQ(closed.error, c.want) << c.name;
    EXPECT_EQ(closed.hostError, c.want == platform::kNoError ? 0 : c.hostError) << c.name;
    EXPECT_EQ(fcntl(descriptor, F_GETFD), -1) << c.name << ": the descriptor is released";
  }
  faults::Installed installed({{Call::Close, Role::Any, 0, Effect::Fail, EIO}}, 0, 1);
  EXPECT_EQ(platform::CloseFile(platform::FileHandle{0, true}).error, platform::kNoError);
  EXPECT_EQ(platform::CloseFile(platform::FileHandle{1, true, true}).error, platform::kNoError);
  EXPECT_EQ(faults::state.counts.closes, 0) << "a standard stream is closed";
}

// The open's host error comes back beside the DOS error it maps to.
TEST(FaultsUnderTheFileServices, OpensCarryTheHostError) {
  test_support::TempDir folder;
  test_support::WriteFile(folder.File("file.bin"), "bytes");
  const std::string name = folder.DosPath() + "FILE.BIN";
  struct Case {
    const char* name;
    bool create;
    int hostError;
    platform::DosError want;
  };
  // clang-format off
  const Case cases[] = {
      {"open, EMFILE", false, EMFILE, platform::kTooManyOpenFiles},
      {"open, ENFILE", false, ENFILE, platform::kTooManyOpenFiles},
      {"open, ENOMEM", false, ENOMEM, platform::kNotEnoughMemory},
      {"open, EACCES", false, EACCES, platform::kAccessDenied},
      {"open, EIO", false, EIO, platform::kAccessDenied},
      {"create, EMFILE", true, EMFILE, platform::kTooManyOpenFiles},
      {"create, EROFS", true, EROFS, platform::kAccessDenied},
      {"create, ENOSPC", true, ENOSPC, platform::kAccessDenied},
  };
  // clang-format on
  for (const Case& c : cases) {
    platform::OpenResult opened;
    {
      faults::Installed installed({{Call::OpenAt, Role::Any, 0, Effect::Fail, c.hostError}});
      opened =
          c.create ? platform::CreateFile(name) : platform::OpenExistingFile(name, platform::kOpenReadOnly);
    }
    EXPECT_EQ(opened.error, c.want) << c.name;
    EXPECT_EQ(opened.hostError, c.hostError) << c.name;
    EXPECT_EQ(opened.file.descriptor, -1) << c.name;
  }
  // The rules' own refusals carry no host error.
  ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0755), 0);
  platform::OpenResult folderOpened =
      platform::OpenExistingFile(folder.DosPath() + "SUB", platform::kOpenReadOnly);
  EXPECT_EQ(folderOpened.error, platform::kAccessDenied);
  EXPECT_EQ(folderOpened.hostError, 0);
}

// A size that cannot be taken: the DOS error of a read, and the host's.
TEST(FaultsUnderTheFileServices, SizesCarryTheHostError) {
  int descriptor = PipeHolding("abc");
  platform::SizeResult size;
  {
    faults::Installed installed({{Call::FileStatus, Role::Input, 0, Effect::Fail, EIO}}, descriptor);
    size = platform::FileSize(platform::FileHandle{descriptor, false});
  }
  close(descriptor);
  EXPECT_FALSE(size.known);
  EXPECT_EQ(size.error, platform::kReadFault);
  EXPECT_EQ(size.hostError, EIO);
}

// Whether a read of a pipe would wait: not with a byte ready, nor at its
// end; with nothing ready and its writer there, it would. A poll that fails
// counts as a wait.
TEST(FaultsUnderTheFileServices, ReadWouldWaitAsksPoll) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  platform::FileHandle file{ends[0], false};
  EXPECT_TRUE(platform::ReadWouldWait(file));
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  EXPECT_FALSE(platform::ReadWouldWait(file));
  {
    faults::Installed installed({{Call::Poll, Role::Any, 1, Effect::Fail, EINTR}});
    EXPECT_TRUE(platform::ReadWouldWait(file));
  }
  char byte = 0;
  ASSERT_EQ(read(ends[0], &byte, 1), 1);
  close(ends[1]);
  EXPECT_FALSE(platform::ReadWouldWait(file));
  close(ends[0]);
}

}  // namespace
