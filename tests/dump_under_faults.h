// SPDX-License-Identifier: MIT
// The whole run of a dump in process, as RunProgram makes it once the
// command line is read, under faults injected beneath the platform layer
// (system_call_faults.h): the input on a pipe, a sequenced-packet socket or
// a file, the skip's seeks passed on or refused, and what the run left in
// its output file, its report and on the console.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dump/byte_source.h"
#include "dump/driver.h"
#include "dump/line_render.h"
#include "dump/scan.h"
#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/program.h"
#include "platform/files/files.h"
#include "platform/process/clock.h"
#include "program_end.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace whole_dump {

using faults::Call;
using faults::Effect;
using faults::Fault;
using faults::Role;
using test_support::TempDir;

// A dump of the whole input, with its lines of names, in hex.
inline RunSettings WholeDump() {
  RunSettings settings{};
  settings.count = 999999;
  settings.skip = 0;
  settings.showChars = true;
  settings.radix = 16;
  return settings;
}

constexpr char kReadReport[] = "Runtime error 030 at 0001:00A4.\r\n";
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
inline SkipSeeks skipSeeks;

inline off_t SeekOfTheSkip(int descriptor, off_t offset, int whence) {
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
inline DumpBuffer dumpBuffer;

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
inline Dumped DumpUnder(const std::vector<Fault>& script, const DumpInput& input, const std::string& bytes,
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
          platform::BindOutputToFile(outName, dumpBuffer.bytes, sizeof dumpBuffer.bytes).error;
      if (bound != platform::kNoError)
        platform::RunTimeError({0, 0}, {platform::FailedStep::Create, bound, outName});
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
inline std::string CleanDump(const DumpInput& input, const std::string& bytes, bool ended = true) {
  Dumped clean = DumpUnder({}, input, bytes);
  EXPECT_TRUE(clean.end.ended && clean.end.status == 0 && clean.report.empty()) << "the clean run failed";
  if (ended) return clean.output;
  EXPECT_TRUE(clean.output.ends_with(kEndMark));
  return clean.output.substr(0, clean.output.size() - std::strlen(kEndMark));
}

inline Fault Shorten(Call call, Role role, std::size_t most) {
  return {call, role, 0, Effect::Shorten, 0, most};
}
inline Fault FailAt(Call call, Role role, int nth, int error) {
  return {call, role, nth, Effect::Fail, error};
}

}  // namespace whole_dump
