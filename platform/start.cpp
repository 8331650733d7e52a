// Start-up of the platform layer on the host.
#include "platform/start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/environment_block.h"
#include "platform/host_locale.h"
#include "platform/program.h"
#include "platform/signals.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr int kStandardOutput = 1;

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
  bool closed[3];
  for (int descriptor = 0; descriptor < 3; ++descriptor) closed[descriptor] = OpenIfClosed(descriptor);
  // While a descriptor is surely free for its file (ulimit -n 4).
  LoadTimeZone();
  DeferHostLocale();
  SetCommandLine(argc, argv);
  BuildEnvironmentBlock(environ);
  BindOutputToConsole();
  if (closed[kStandardOutput]) StandardOutputClosedAtStart();
  ConsoleStart();
  SetSignalDispositions();
}

}  // namespace platform
