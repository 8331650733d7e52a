// SPDX-License-Identifier: MIT
// The ends of the program on the host: the normal end, the run-time error
// report, Ctrl-Break from a key, and the ends by a signal, each running the
// parts that the output channel and the console registered.
#include "platform/console/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/base/system_calls.h"
#include "platform/process/signals.h"

namespace platform {
namespace {

constexpr int kBreakStatus = 255;

// The parts of a program that never started its channel or its console.
void Nothing() {}
DosError NothingToFinish() { return kNoError; }
bool NothingToFlush() { return true; }
void NoLineToClose(bool) {}
void NoText(std::string_view) {}

constexpr OutputEnd kNoOutput = {.close = Nothing,
                                 .finish = NothingToFinish,
                                 .flushFromSignal = NothingToFlush,
                                 .closeCutLine = NoLineToClose};
constexpr ConsoleEnd kNoConsole = {
    .write = NoText, .lineEnd = Nothing, .hostLineEnd = Nothing, .restore = Nothing};

struct ProgramEnd {
  // The parts registered; read by the SIGINT handler too.
  std::atomic<const OutputEnd*> output{&kNoOutput};
  std::atomic<const ConsoleEnd*> console{&kNoConsole};
  // Guards against a second Ctrl-Break message when the break is noticed
  // again while the first is being written.
  bool breaking = false;
  // The signal of the end under way (SIGINT for Ctrl-Break too), 0 before:
  // an end's steps are made once.
  std::atomic<int> endingSignal{0};
  ProgramExitHook exitHook = nullptr;
};
constinit ProgramEnd programEnd;

static_assert(std::atomic<const OutputEnd*>::is_always_lock_free &&
                  std::atomic<const ConsoleEnd*>::is_always_lock_free,
              "the signal handlers read the parts lock-free");

const OutputEnd& Output() { return *programEnd.output.load(std::memory_order_acquire); }
const ConsoleEnd& Console() { return *programEnd.console.load(std::memory_order_acquire); }

// Whether this end is the first; a later one leaves the first to finish.
bool FirstEnd(int signalNumber) {
  int none = 0;
  return programEnd.endingSignal.compare_exchange_strong(none, signalNumber);
}

// An end by a signal after the channel's part: the terminal given back,
// then "^C" and status 255 for SIGINT, or death by the signal.
[[noreturn]] void FinishBy(int signalNumber) {
  StartEndSecond();
  // Before the console writes anything: a terminal may be both.
  Output().closeCutLine(signalNumber == SIGINT);
  Console().restore();
  if (signalNumber == SIGINT) {
    // To the standard error itself: the console's text is out by now.
    constexpr std::string_view kBreakText = "^C\r\n";
    WriteFile(FileHandle{kStandardError, true}, kBreakText.data(), kBreakText.size());
    _exit(kBreakStatus);
  }
  EndAsDefault(signalNumber);
}

[[noreturn]] void ExitWith(int status) {
  if (programEnd.exitHook != nullptr) {
    // The hook ends only what runs the program; the process goes on, with
    // no end under way.
    programEnd.endingSignal.store(0);
    EndSecondOver();
    programEnd.exitHook(status);
  }
  std::exit(status);
}

// Whether two descriptors are the very same open file or device (2>&1).
bool SameFile(int first, int second) {
  struct stat one;
  struct stat other;
  return sys::FileStatus(first, &one) == 0 && sys::FileStatus(second, &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

char* AppendText(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A number in the base with at least width digits, zeros in front, hex
// digits in upper case.
char* AppendNumber(char* at, unsigned value, int base, std::size_t width) {
  char digits[16];
  std::to_chars_result put = std::to_chars(digits, digits + sizeof digits, value, base);
  assert(put.ec == std::errc() && "a 16-bit number fits");
  for (auto length = static_cast<std::size_t>(put.ptr - digits); length < width; ++length) *at++ = '0';
  for (const char* digit = digits; digit != put.ptr; ++digit)
    *at++ = *digit >= 'a' ? static_cast<char>(*digit - 'a' + 'A') : *digit;
  return at;
}

// What failed, in words: the step, then the name where it has one.
std::string_view StepWords(FailedStep step, bool named) {
  switch (step) {
    case FailedStep::Open: return named ? "cannot open " : "cannot read standard input";
    case FailedStep::Create:
      // The standard output is never created: what fails there is the dump's write.
      return named ? "cannot create " : "write error on standard output";
    case FailedStep::Read: return named ? "read error on " : "read error on standard input";
    case FailedStep::Write: return named ? "write error on " : "write error on standard output";
    case FailedStep::Close: return named ? "cannot close " : "cannot close standard output";
    case FailedStep::HelpFile: return named ? "cannot read the help file " : "cannot read the help file";
    case FailedStep::Heap: return "out of memory";
    case FailedStep::Folder: return named ? "cannot read the folder of " : "cannot read the current folder";
  }
  return "";
}

// Why: the host's own reason for the error the service carried; where the
// DOS rules decided without one, the rule, or the reason the error number
// stands for, as the host writes it.
std::string_view Reason(const Failure& failure) {
  // A folder is refused by the host as well as by the rules: one word for both.
  if (failure.hostError == EISDIR || failure.rule == DosRule::Folder) return "is a folder";
  if (failure.hostError != 0) return std::strerror(failure.hostError);
  switch (failure.rule) {
    case DosRule::ReadOnlyFile: return "read-only file";
    case DosRule::StandardInputClosed: return "standard input is closed";
    case DosRule::StandardOutputClosed: return "standard output is closed";
    case DosRule::StandardErrorClosed: return "standard error is closed";
    case DosRule::OutputIsTheInput: return "the dump would overwrite what it reads";
    case DosRule::Folder:
    case DosRule::None: break;
  }
  switch (failure.error) {
    case kFileNotFound:
    case kPathNotFound: return std::strerror(ENOENT);
    case kTooManyOpenFiles: return std::strerror(EMFILE);
    // The one stream a failure names without a rule: the dump's.
    case kInvalidHandle: return "standard output is closed";
    case kNotEnoughMemory:
    case kHeapOverflow: return std::strerror(ENOMEM);
    case kDiskWriteFault: return "wrote fewer bytes than asked";
    case kReadFault: return std::strerror(EIO);
    default: return std::strerror(EACCES);
  }
}

// "bytelens: " what failed ": " why, through write, then the line end.
void PutFailureWords(const Failure& failure, void (*write)(std::string_view), void (*lineEnd)()) {
  bool named = !failure.name.empty();
  write("bytelens: ");
  write(StepWords(failure.step, named));
  if (named && failure.step != FailedStep::Heap) write(failure.name);
  write(": ");
  write(Reason(failure));
  lineEnd();
}

// On the console: the name's control codes shown as glyphs there, ended by
// LF alone.
void WriteFailureWords(const Failure& failure) {
  PutFailureWords(
      failure, [](std::string_view text) { Console().write(text); }, [] { Console().hostLineEnd(); });
}

void WriteToStandardError(std::string_view text) {
  WriteFile(FileHandle{kStandardError, true}, text.data(), text.size());
}

// "bytelens: " and the parts on the console, ended by LF alone.
void WriteHostLine(std::initializer_list<std::string_view> parts) {
  Console().write("bytelens: ");
  for (std::string_view part : parts) Console().write(part);
  Console().hostLineEnd();
}

}  // namespace

void WriteFailureLine(const Failure& failure) {
  PutFailureWords(failure, WriteToStandardError, [] { WriteToStandardError("\n"); });
}

void EndBySignal(int signalNumber) {
  if (!FirstEnd(signalNumber)) return;
  StartEndSecond();
  if (!Output().flushFromSignal()) return;
  FinishBy(signalNumber);
}

void FinishSignalEnd() {
  // What the flush kept back for later (whole lines behind a page boundary).
  Output().flushFromSignal();
  FinishBy(programEnd.endingSignal.load());
}

void RestoreForSignal() { Console().restore(); }

void AtProgramEnd(const OutputEnd& output) { programEnd.output.store(&output, std::memory_order_release); }

void AtProgramEnd(const ConsoleEnd& console) {
  programEnd.console.store(&console, std::memory_order_release);
}

void EndRefusal(const RefusalWords& words) {
  WriteHostLine({words.subject, ": ", words.why, words.whyMore[0], words.whyMore[1], words.whyMore[2]});
  EndProgram(kRefusalStatus);
}

void WriteHostNote(std::string_view note) { WriteHostLine({note}); }

void EndProgram(int status) {
  Output().close();
  Console().restore();
  ExitWith(status);
}

void RunTimeError(CodeLocation where, const Failure& failure) {
  DosError number = failure.error;
  // A failure while the channel is flushed here is not reported again.
  Output().finish();
  char line[48];
  char* at = AppendText(line, "Runtime error ");
  at = AppendNumber(at, number, 10, 3);
  at = AppendText(at, " at ");
  at = AppendNumber(at, where.segment, 16, 4);
  *at++ = ':';
  at = AppendNumber(at, where.offset, 16, 4);
  at = AppendText(at, ".");
  std::size_t length = static_cast<std::size_t>(at - line);
  at = AppendText(at, "\r\n");
  WriteFile(FileHandle{kStandardOutput, true}, line, static_cast<std::size_t>(at - line));
  // Behind a redirect (a full disk, /dev/full, a closed standard output) the
  // report would be lost or unseen: the console shows it too, unless it is
  // the very same file.
  if (!sys::IsTerminal(kStandardOutput) && !SameFile(kStandardOutput, kStandardError)) {
    Console().write(std::string_view(line, length));
    Console().lineEnd();
  }
  WriteFailureWords(failure);
  Console().restore();
  ExitWith(number);
}

void CtrlBreak() {
  // A signal from now on leaves this end to finish; each write below waits
  // for the host within a second.
  FirstEnd(SIGINT);
  StartEndSecond();
  if (!programEnd.breaking) {
    programEnd.breaking = true;
    Console().write("^C");
    Console().lineEnd();
  }
  StartEndSecond();
  Output().finish();
  StartEndSecond();
  Console().restore();
  ExitWith(kBreakStatus);
}

void UseProgramExit(ProgramExitHook hook) { programEnd.exitHook = hook; }

}  // namespace platform
