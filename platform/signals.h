// SPDX-License-Identifier: MIT
// The signals: every disposition set in one place at start, with sigaction
// and without SA_RESTART, and what each handled signal does.
//
// - SIGINT is Ctrl-Break; SIGTERM, SIGHUP and SIGQUIT end the program as
//   their defaults do, after the same steps (platform/program.h: the output
//   channel written within one second, the terminal given back).
// - SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU and the crash
//   signals give back the terminal (console attributes, keyboard modes),
//   then end as their defaults do.
// - SIGTSTP, SIGTTIN and SIGTTOU give back the terminal and stop; SIGCONT
//   and SIGWINCH are noted for the keyboard, which sets raw mode again and
//   has the screen drawn again (platform/keyboard.h).
// - SIGPIPE is at its default and unblocked; SIGXFSZ is ignored.
// A signal that whoever started the program left ignored stays ignored
// (SIGPIPE excepted); one that already has a handler at start (a
// sanitizer's, for the crash signals) keeps it.
#pragma once

#include <cstddef>

#include "platform/dos_errors.h"

namespace platform {

// What the handlers hand over to: the end's steps for SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, and the terminal given back before the other ends
// and the stops. The program's ends provide both (kProgramSignalEnds in
// platform/program.h) and start-up hands them down, so this service needs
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
// What an end writes: as much of the bytes as poll(POLLOUT) lets go within
// the second, in pieces of at most PIPE_BUF bytes that end at a line end
// where one lies within them (a pipe takes such a piece whole, so a reader
// gets whole lines); the rest is dropped (101). A write that the host holds
// (a terminal that reads slowly, where "ready" means only some room) is
// woken when the second is over, whatever the caller did to SIGALRM: for
// the moment of these writes SIGALRM is the program's own, unblocked, with
// a timer to the second's end; then it is as it was. The bytes the host
// took land in written. Async-signal-safe.
DosError WriteWithinEndSecond(int descriptor, const char* bytes, std::size_t size,
                              std::size_t* written = nullptr);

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
