// Start-up of the platform layer on the host.
#include "platform/start.h"

#include <unistd.h>

#include <clocale>
#include <csignal>

#include "platform/channel.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/environment_block.h"
#include "platform/program.h"

namespace platform {

void StartProgram(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  SetCommandLine(argc, argv);
  BuildEnvironmentBlock(environ);
  BindOutputToConsole();
  ConsoleStart();
  // A closed pipe ends the program quietly (bytelens big.bin | head), also
  // when whoever started us ignored SIGPIPE.
  std::signal(SIGPIPE, SIG_DFL);
  // A file-size limit (ulimit -f) makes a write short, which is error 101
  // with what was written kept, not a signal death.
  std::signal(SIGXFSZ, SIG_IGN);
  HandleInterrupt();
}

}  // namespace platform
