// SPDX-License-Identifier: MIT
// Start-up of the platform layer on the host.
#include "platform/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/system_calls.h"
#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/program.h"
#include "platform/files/files.h"
#include "platform/files/standard_streams.h"
#include "platform/process/clock.h"
#include "platform/process/command_line.h"
#include "platform/process/environment_block.h"
#include "platform/process/host_locale.h"
#include "platform/process/signals.h"

namespace platform {
namespace {

// Opens /dev/null on a standard descriptor that whoever started the program
// left closed, so that no file the program opens (the locale's included)
// takes its number; gives whether it was closed.
bool OpenIfClosed(int descriptor) {
  if (sys::Control(descriptor, F_GETFD) != -1 || errno != EBADF) return false;
  int opened = sys::Open("/dev/null", O_RDWR);
  if (opened >= 0 && opened != descriptor) {
    sys::DuplicateTo(opened, descriptor);
    sys::Close(opened);
  }
  return true;
}

}  // namespace

void StartProgram(int argc, char** argv) {
  // In order: each open takes the lowest free number, the one just tested.
  bool closed[kStandardDescriptorCount];
  for (int descriptor = 0; descriptor < kStandardDescriptorCount; ++descriptor)
    closed[descriptor] = OpenIfClosed(descriptor);
  // While a descriptor is surely free for its file (ulimit -n 4).
  LoadTimeZone();
  DeferHostLocale();
  SetCommandLine(argc, argv);
  BuildEnvironmentBlock(environ);
  BindOutputToConsole();
  for (int descriptor = 0; descriptor < kStandardDescriptorCount; ++descriptor)
    if (closed[descriptor]) StandardDescriptorClosedAtStart(descriptor);
  ConsoleStart();
  SetSignalDispositions(kProgramSignalEnds);
}

std::optional<int> AnswerHostConventions(int argc, char** argv, std::string_view usage,
                                         std::string_view version) {
  // The first of them before a "--", wherever it stands.
  std::string_view answer;
  for (int i = 1; i < argc && answer.empty(); ++i) {
    std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "--help") answer = usage;
    if (argument == "--version") answer = version;
  }
  if (answer.empty()) return std::nullopt;
  // Nothing is bound yet: the text goes straight to the host's standard
  // output. A refused write (a full disk, a closed descriptor) is told as
  // the usual tools tell it, in the run-time error's words.
  WriteResult written = WriteFile(FileHandle{kStandardOutput, true}, answer.data(), answer.size());
  if (written.error == kNoError) return 0;
  WriteFailureLine({FailedStep::Write, written.error, {}, written.hostError});
  return 1;
}

}  // namespace platform
