// SPDX-License-Identifier: MIT
// The ends of the program: the normal end, the run-time error report,
// Ctrl-Break from a key, and the ends by a signal (SIGINT is Ctrl-Break;
// SIGTERM, SIGHUP and SIGQUIT end as their defaults do).
//
// Every end finishes the output channel and restores the console. Those
// depend on this service, not it on them: each registers its part with
// AtProgramEnd when it starts, and an end runs the parts registered (a part
// never started has nothing to finish). The dispositions that lead here are
// set in platform/process/signals.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files/files.h"
#include "platform/process/signals.h"

namespace platform {

// A failing call site, shown as SSSS:OOOO in the run-time error report; each
// site that can fail has its own fixed value. The values are names, not
// addresses: a report line is the program's own text, which users, scripts
// and the manual page hold on to, so a site's value is the same in every run
// and every build, and tells which site failed. Never derive one from where
// the code lies (that moves with each build, and with each run) and never
// renumber one: reports already seen would then name another place.
struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// What a failing call site was doing, for the report's line in words.
enum class FailedStep : std::uint8_t {
  Open,      // "cannot open NAME" ("cannot read standard input" for no name)
  Create,    // "cannot create NAME"
  Read,      // "read error on NAME"
  Write,     // "write error on NAME" ("on standard output" for no name)
  Close,     // "cannot close NAME"
  HelpFile,  // "cannot read the help file NAME"
  Heap,      // "out of memory"
  Folder,    // "cannot read the folder of NAME" (its full path, for the header)
};

// What failed and why, as the call site knows it: the DOS error number the
// report shows, the name as the user typed it or the environment gave it
// (empty: the standard stream), the host's error the file service carried
// (0: none), and the DOS rule that decided where there was none.
struct Failure {
  FailedStep step = FailedStep::Open;
  DosError error = kNoError;
  std::string_view name;
  int hostError = 0;
  DosRule rule = DosRule::None;
};

// The line in words of a failure, as the run-time error report writes it
// on the console, written straight to standard error: for what the program
// answers before the console starts.
void WriteFailureLine(const Failure& failure);

// --- A refused command line ------------------------------------------

// The exit status of every refused command line.
inline constexpr int kRefusalStatus = 1;

// The line in words that follows every refusal of a command line, after the
// program's own line: what was refused, as the user typed it (the word or
// option whole, never cut), and why, in the voice of the usual tools. A why
// that names a word goes in parts (whyMore follows why), so no buffer of a
// fixed size can cut a word however long the argument was.
struct RefusalWords {
  std::string_view subject;
  std::string_view why;
  std::string_view whyMore[3] = {};
};

// Ends a refused command line, after its own line was written: on the
// console "bytelens: " subject ": " why and whyMore, ended by LF alone (control codes
// shown as glyphs), then the end with status 1. Every refusal ends here, so
// none goes without its words.
[[noreturn]] void EndRefusal(const RefusalWords& words);

// A note of the host's on the console: "bytelens: " and the note, ended by
// LF alone.
void WriteHostNote(std::string_view note);

// Ends the program: flushes and closes the output channel, resets the
// console's attributes and terminal modes, exits with status.
[[noreturn]] void EndProgram(int status);

// The run-time error report of failure.error: flushes and closes the output
// channel (a failure there starts no second report), writes "Runtime error
// NNN at SSSS:OOOO." and CR LF on the standard output, exits with the error
// number. When the
// standard output is no terminal, the console shows the line too, unless
// the console's standard error is the very same file (2>&1). Then the
// console always shows the line in words, ended by LF alone:
// "bytelens: " what failed ": " why, the name with its control codes as
// glyphs. Why is the host's own reason (strerror), or the DOS rule's.
[[noreturn]] void RunTimeError(CodeLocation where, const Failure& failure);

// Ctrl-Break: "^C" and a line end on the console, the output channel flushed
// and closed, exit status 255; each write waits for the host within a
// second at most (platform/process/signals.h). The console calls it for Ctrl-C at a
// key read; SIGINT at any time does the same through EndBySignal.
[[noreturn]] void CtrlBreak();

// The end by SIGINT, SIGTERM, SIGHUP or SIGQUIT, made once and
// async-signal-safe: what the output channel holds written within a second,
// the rest dropped; the console and the keyboard's terminal given back;
// then "^C" and a line end on the standard error within a second and exit
// status 255 (SIGINT), or death by the signal at its default action. Where
// a terminal took only part of the channel's write, the character begun is
// completed and, before "^C", the line ended, within that second too. The
// signal handler calls it. It returns while the channel's own flush is
// under way (that flush, now bound by the second, finishes the end through
// FinishSignalEnd), and when an end is under way already.
void EndBySignal(int signalNumber);
// The end that waited for the channel's flush, after it.
[[noreturn]] void FinishSignalEnd();

// The console and the keyboard's terminal given back, nothing else: for the
// signals that stop the program or end it at once. Async-signal-safe.
void RestoreForSignal();

// The two above, as the signal handlers take them (SetSignalDispositions).
inline constexpr SignalEnds kProgramSignalEnds = {EndBySignal, RestoreForSignal};

// --- The parts of every end -----------------------------------------------

// The output channel's part (platform/console/channel.h).
struct OutputEnd {
  // The normal end: flushes and closes; a failure there is the run-time
  // error report.
  void (*close)();
  // The run-time error report and Ctrl-Break: flushes and closes, reports
  // nothing; the first failure comes back.
  DosError (*finish)();
  // An end by a signal, async-signal-safe: writes what was committed; false
  // while a flush is under way (that flush then calls FinishSignalEnd).
  bool (*flushFromSignal)();
  // An end by a signal, async-signal-safe, after flushFromSignal: where a
  // terminal took only part of the end's write, completes the character it
  // began and, with lineEnd, ends the line it left open.
  void (*closeCutLine)(bool lineEnd);
};

// The console's part (platform/console/console.h).
struct ConsoleEnd {
  // Text and a line end on the console: Ctrl-Break's "^C".
  void (*write)(std::string_view text);
  void (*lineEnd)();
  // LF alone, as the host's own texts end: the report's line in words.
  void (*hostLineEnd)();
  // Attributes and terminal modes back, held text out; async-signal-safe.
  void (*restore)();
};

// Registers a part; the table lives as long as the program. Registering
// again replaces it.
void AtProgramEnd(const OutputEnd& output);
void AtProgramEnd(const ConsoleEnd& console);

// --- Seam for tests ---------------------------------------------------

// The last step of every end above (not of the ends by a signal, which end
// with _exit or the signal): the exit status goes to the hook in place of the process's
// exit, after the output channel and the console were finished. A hook does
// not return: it ends whatever runs the program (a fuzz target ends the
// thread it runs the program on). If it returns, the process exits as
// before. nullptr puts the process's exit back.
using ProgramExitHook = void (*)(int status);
void UseProgramExit(ProgramExitHook hook);

}  // namespace platform
