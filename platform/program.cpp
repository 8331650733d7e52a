// Start and end of the program on the host: start-up of the layer, the normal
// end, the run-time error report, and Ctrl-Break from a key or from SIGINT.
#include "platform/program.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include "platform/channel.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/environment_block.h"

namespace platform {
namespace {

constexpr int kBreakStatus = 255;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Guards against a second Ctrl-Break message when the console notices the
// break again while the first is being written.
struct ProgramEnd {
  bool breaking = false;
  ProgramExitHook exitHook = nullptr;
};
constinit ProgramEnd programEnd;

// SIGINT: what CtrlBreak does, with write(2) and _exit only. While the
// channel is in the middle of a flush, that flush calls CtrlBreak itself.
void OnInterrupt(int) {
  int savedError = errno;
  if (!FlushOutputFromSignal()) {
    errno = savedError;
    return;
  }
  // The console's buffered text and its reset go out before the "^C".
  ConsoleRestore();
  static constexpr char kBreakText[] = "^C\r\n";
  WriteFile(FileHandle{kStandardError, true}, kBreakText, sizeof kBreakText - 1);
  _exit(kBreakStatus);
}

void InstallInterruptHandler() {
  struct sigaction previous {};
  // A SIGINT ignored by whoever started us (a background job) stays ignored.
  if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

[[noreturn]] void ExitWith(int status) {
  if (programEnd.exitHook != nullptr) programEnd.exitHook(status);
  std::exit(status);
}

char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

std::size_t PutHex(char* at, std::uint16_t value) {
  for (int i = 0; i < 4; ++i) at[i] = HexDigit(static_cast<unsigned>(value >> (12 - 4 * i)));
  return 4;
}

// At least three decimal digits, zeros in front.
std::size_t PutNumber(char* at, unsigned value) {
  char digits[5];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < 3) digits[count++] = '0';
  for (std::size_t i = 0; i < count; ++i) at[i] = digits[count - 1 - i];
  return count;
}

std::size_t PutText(char* at, const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') {
    at[length] = text[length];
    ++length;
  }
  return length;
}

}  // namespace

void StartProgram(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  SetCommandLine(argc, argv);
  BuildEnvironmentBlock(environ);
  BindOutputToConsole();
  ConsoleStart();
  // A closed pipe ends the program quietly (bytelens big.bin | head), also
  // when whoever started us ignored SIGPIPE.
  std::signal(SIGPIPE, SIG_DFL);
  InstallInterruptHandler();
}

void EndProgram(int status) {
  CloseOutput();
  ConsoleRestore();
  ExitWith(status);
}

void RunTimeError(DosError number, CodeLocation where) {
  // A failure while the channel is flushed here is not reported again.
  FinishOutput();
  char line[48];
  std::size_t length = PutText(line, "Runtime error ");
  length += PutNumber(line + length, number);
  length += PutText(line + length, " at ");
  length += PutHex(line + length, where.segment);
  line[length++] = ':';
  length += PutHex(line + length, where.offset);
  length += PutText(line + length, ".\r\n");
  WriteFile(FileHandle{kStandardOutput, true}, line, length);
  ConsoleRestore();
  ExitWith(number);
}

void CtrlBreak() {
  if (!programEnd.breaking) {
    programEnd.breaking = true;
    ConsoleWrite("^C");
    ConsoleLineEnd();
  }
  FinishOutput();
  ConsoleRestore();
  ExitWith(kBreakStatus);
}

void UseProgramExit(ProgramExitHook hook) { programEnd.exitHook = hook; }

}  // namespace platform
