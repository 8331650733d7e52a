// SPDX-License-Identifier: MIT
// The signals: every disposition set in one place at start, with sigaction
// and without SA_RESTART, and what each handled signal does.
//
// - SIGINT is Ctrl-Break; SIGTERM, SIGHUP and SIGQUIT end the program as
//   their defaults do, after the same steps (platform/console/program.h: the output
//   channel written within one second, the terminal given back).
// - SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU and the crash
//   signals give back the terminal (console attributes, keyboard modes),
//   then end as their defaults do.
// - SIGTSTP, SIGTTIN and SIGTTOU give back the terminal and stop; SIGCONT
//   and SIGWINCH are noted for the keyboard, which sets raw mode again and
//   has the screen drawn again (platform/console/keyboard.h).
// - SIGPIPE is at its default and unblocked; SIGXFSZ is ignored.
// A signal that whoever started the program left ignored stays ignored
// (SIGPIPE excepted); one that already has a handler at start (a
// sanitizer's, for the crash signals) keeps it.
#pragma once

namespace platform {

// What the handlers hand over to: the end's steps for SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, and the terminal given back before the other ends
// and the stops. The program's ends provide both (kProgramSignalEnds in
// platform/console/program.h) and start-up hands them down, so this service needs
// nothing above it.
struct SignalEnds {
  void (*end)(int signalNumber);
  void (*restore)();
};

// Sets every disposition above, the handlers handing over to ends. Start-up
// calls it once; a test may again.
void SetSignalDispositions(const SignalEnds& ends);

// Dies by the signal's default action, from its handler too (where the
// signal is blocked until unblocked here). Async-signal-safe.
[[noreturn]] void EndAsDefault(int signalNumber);

// --- The bound on an end's writes ------------------------------------------

// Starts the second within which an end's writes go out. Async-signal-safe.
void StartEndSecond();
// No end under way any more: a test's exit hook took the end, the process
// goes on.
void EndSecondOver();
// Whether an end is under way: from then on a write does not start again
// after a signal, and waits for the host only within the second.
bool EndUnderWay();
// The milliseconds left of the end's second: 0 or less once it is over.
// Async-signal-safe.
long long EndSecondLeft();
// Runs work(context), an end's writes (WriteFile, platform/files/files.h), with
// SIGALRM held: for that moment SIGALRM is the program's own, unblocked,
// with a timer that fires left milliseconds from now, at the second's end,
// and every millisecond after, so that a write the host holds (a terminal
// that reads slowly) is woken whatever the caller did to SIGALRM; then it
// is as it was, errno kept. Async-signal-safe.
void WithEndTimer(long long left, void (*work)(void* context), void* context);

// --- For the keyboard --------------------------------------------------------

// What happened to the terminal since the last call: the program was
// continued (SIGCONT) or the terminal's size changed (SIGWINCH).
struct TerminalEvents {
  bool continued = false;
  bool resized = false;
};
TerminalEvents CollectTerminalEvents();
// Puts events back that could not be handled yet (in the background).
void KeepTerminalEvents(TerminalEvents events);

// Ctrl-Z at a key read: the terminal given back and the program stopped by
// SIGTSTP, as the signal from outside does; returns once it is continued
// (at once when SIGTSTP is ignored).
void SuspendProgram();

}  // namespace platform
