// Start and end of the program: start-up of the platform layer, the normal
// end, the run-time error report and Ctrl-Break.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace platform {

// A failing call site, shown as SSSS:OOOO in the run-time error report; each
// site that can fail has its own fixed value.
struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Start-up of the layer, before anything else: the locale (LC_CTYPE from the
// environment), the command-line words, the environment block with the
// program path, the output channel bound to the console, the console and
// the Ctrl-Break (SIGINT) handling.
void StartProgram(int argc, char** argv);

// Ends the program: flushes and closes the output channel, resets the
// console's attributes and terminal modes, exits with status.
[[noreturn]] void EndProgram(int status);

// The run-time error report: flushes and closes the output channel (a failure
// there starts no second report), writes "Runtime error NNN at SSSS:OOOO."
// and CR LF on the standard output, exits with the error number.
[[noreturn]] void RunTimeError(DosError number, CodeLocation where);

// Ctrl-Break: "^C" and a line end on the console, the output channel flushed
// and closed, exit status 255. The console calls it for Ctrl-C at a key read;
// SIGINT at any time does the same.
[[noreturn]] void CtrlBreak();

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
