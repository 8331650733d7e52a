// The ends of the program on the host: the normal end, the run-time error
// report, and Ctrl-Break from a key or from SIGINT, each running the parts
// that the output channel and the console registered.
#include "platform/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr int kBreakStatus = 255;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// The parts of a program that never started its channel or its console.
void Nothing() {}
DosError NothingToFinish() { return kNoError; }
bool NothingToFlush() { return true; }
void NoText(std::string_view) {}

constexpr OutputEnd kNoOutput = {.close = Nothing, .finish = NothingToFinish, .flushFromSignal = NothingToFlush};
constexpr ConsoleEnd kNoConsole = {.write = NoText, .lineEnd = Nothing, .restore = Nothing};

struct ProgramEnd {
  // The parts registered; read by the SIGINT handler too.
  std::atomic<const OutputEnd*> output{&kNoOutput};
  std::atomic<const ConsoleEnd*> console{&kNoConsole};
  // Guards against a second Ctrl-Break message when the break is noticed
  // again while the first is being written.
  bool breaking = false;
  ProgramExitHook exitHook = nullptr;
};
constinit ProgramEnd programEnd;

static_assert(std::atomic<const OutputEnd*>::is_always_lock_free &&
                  std::atomic<const ConsoleEnd*>::is_always_lock_free,
              "the SIGINT handler reads the parts lock-free");

const OutputEnd& Output() { return *programEnd.output.load(std::memory_order_acquire); }
const ConsoleEnd& Console() { return *programEnd.console.load(std::memory_order_acquire); }

// SIGINT: what CtrlBreak does, with write(2) and _exit only. While the
// channel is in the middle of a flush, that flush calls CtrlBreak itself.
void OnInterrupt(int) {
  int savedError = errno;
  if (!Output().flushFromSignal()) {
    errno = savedError;
    return;
  }
  // The console's buffered text and its reset go out before the "^C".
  Console().restore();
  constexpr std::string_view kBreakText = "^C\r\n";
  WriteFile(FileHandle{kStandardError, true}, kBreakText.data(), kBreakText.size());
  _exit(kBreakStatus);
}

[[noreturn]] void ExitWith(int status) {
  if (programEnd.exitHook != nullptr) programEnd.exitHook(status);
  std::exit(status);
}

// Whether two descriptors are the very same open file or device (2>&1).
bool SameFile(int first, int second) {
  struct stat one;
  struct stat other;
  return sys::FileStatus(first, &one) == 0 && sys::FileStatus(second, &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

char* PutText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A number in the base with at least width digits, zeros in front, hex
// digits in upper case.
char* PutNumber(char* at, unsigned value, int base, std::size_t width) {
  char digits[16];
  std::to_chars_result put = std::to_chars(digits, digits + sizeof digits, value, base);
  assert(put.ec == std::errc() && "a 16-bit number fits");
  for (auto length = static_cast<std::size_t>(put.ptr - digits); length < width; ++length) *at++ = '0';
  for (const char* digit = digits; digit != put.ptr; ++digit)
    *at++ = *digit >= 'a' ? static_cast<char>(*digit - 'a' + 'A') : *digit;
  return at;
}

}  // namespace

void HandleInterrupt() {
  struct sigaction previous {};
  if (sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

void AtProgramEnd(const OutputEnd& output) { programEnd.output.store(&output, std::memory_order_release); }

void AtProgramEnd(const ConsoleEnd& console) { programEnd.console.store(&console, std::memory_order_release); }

void EndProgram(int status) {
  Output().close();
  Console().restore();
  ExitWith(status);
}

void RunTimeError(DosError number, CodeLocation where) {
  // A failure while the channel is flushed here is not reported again.
  Output().finish();
  char line[48];
  char* at = PutText(line, "Runtime error ");
  at = PutNumber(at, number, 10, 3);
  at = PutText(at, " at ");
  at = PutNumber(at, where.segment, 16, 4);
  *at++ = ':';
  at = PutNumber(at, where.offset, 16, 4);
  at = PutText(at, ".");
  std::size_t length = static_cast<std::size_t>(at - line);
  at = PutText(at, "\r\n");
  WriteFile(FileHandle{kStandardOutput, true}, line, static_cast<std::size_t>(at - line));
  // Behind a redirect (a full disk, /dev/full, a closed standard output) the
  // report would be lost or unseen: the console shows it too, unless it is
  // the very same file.
  if (!sys::IsTerminal(kStandardOutput) && !SameFile(kStandardOutput, kStandardError)) {
    Console().write(std::string_view(line, length));
    Console().lineEnd();
  }
  Console().restore();
  ExitWith(number);
}

void CtrlBreak() {
  if (!programEnd.breaking) {
    programEnd.breaking = true;
    Console().write("^C");
    Console().lineEnd();
  }
  Output().finish();
  Console().restore();
  ExitWith(kBreakStatus);
}

void UseProgramExit(ProgramExitHook hook) { programEnd.exitHook = hook; }

}  // namespace platform
