// The ends of the program: the normal end, the run-time error report and
// Ctrl-Break, from a key or from SIGINT.
//
// Every end finishes the output channel and restores the console. Those
// depend on this service, not it on them: each registers its part with
// AtProgramEnd when it starts, and an end runs the parts registered (a part
// never started has nothing to finish).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace platform {

// A failing call site, shown as SSSS:OOOO in the run-time error report; each
// site that can fail has its own fixed value.
struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Ends the program: flushes and closes the output channel, resets the
// console's attributes and terminal modes, exits with status.
[[noreturn]] void EndProgram(int status);

// The run-time error report: flushes and closes the output channel (a failure
// there starts no second report), writes "Runtime error NNN at SSSS:OOOO."
// and CR LF on the standard output, exits with the error number. When the
// standard output is no terminal, the console shows the line too, unless
// the console's standard error is the very same file (2>&1).
[[noreturn]] void RunTimeError(DosError number, CodeLocation where);

// Ctrl-Break: "^C" and a line end on the console, the output channel flushed
// and closed, exit status 255. The console calls it for Ctrl-C at a key read;
// SIGINT at any time does the same.
[[noreturn]] void CtrlBreak();

// SIGINT is Ctrl-Break from now on, unless whoever started the program set
// it to be ignored (a background job). Start-up calls it.
void HandleInterrupt();

// --- The parts of every end -----------------------------------------------

// The output channel's part (platform/channel.h).
struct OutputEnd {
  // The normal end: flushes and closes; a failure there is the run-time
  // error report.
  void (*close)();
  // The run-time error report and Ctrl-Break: flushes and closes, reports
  // nothing; the first failure comes back.
  DosError (*finish)();
  // SIGINT, async-signal-safe: writes what was committed; false while a
  // flush is under way (that flush then ends the program as Ctrl-Break).
  bool (*flushFromSignal)();
};

// The console's part (platform/console.h).
struct ConsoleEnd {
  // Text and a line end on the console: Ctrl-Break's "^C".
  void (*write)(std::string_view text);
  void (*lineEnd)();
  // Attributes and terminal modes back, held text out; async-signal-safe.
  void (*restore)();
};

// Registers a part; the table lives as long as the program. Registering
// again replaces it.
void AtProgramEnd(const OutputEnd& output);
void AtProgramEnd(const ConsoleEnd& console);

// --- Seam for tests ---------------------------------------------------

// The last step of every end above (not of the SIGINT handler, which ends
// with _exit): the exit status goes to the hook in place of the process's
// exit, after the output channel and the console were finished. A hook does
// not return: it ends whatever runs the program (a fuzz target ends the
// thread it runs the program on). If it returns, the process exits as
// before. nullptr puts the process's exit back.
using ProgramExitHook = void (*)(int status);
void UseProgramExit(ProgramExitHook hook);

}  // namespace platform
