// SPDX-License-Identifier: MIT
// The signals on the host: the dispositions, the handlers, the end's second
// and its timer, and what a stop, a continue or a resize leaves for the
// keyboard. Everything a handler runs is async-signal-safe: sigaction,
// sigprocmask, raise, setitimer, clock_gettime, tcsetattr, _exit and
// lock-free atomics (an end's writes, in platform/files/files.cpp, add poll and
// write).
#include "platform/process/signals.h"

#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/base/system_calls.h"

namespace platform {
namespace {

constexpr long long kEndMilliseconds = 1000;
// Once the second is over, the end's timer fires again this often until
// its writes stop: a write begun in the very instant the second ran out is
// woken too.
constexpr long kTimerRepeatMicroseconds = 1000;

struct Signals {
  // The end of the current end's second, in milliseconds of the monotonic
  // clock; set before endUnderWay.
  std::atomic<long long> endSecondEnd{0};
  std::atomic<bool> endUnderWay{false};
  // Left for the keyboard by SIGCONT (and a stop's own continue) and SIGWINCH.
  std::atomic<bool> continued{false};
  std::atomic<bool> resized{false};
  // The ends the handlers hand over to, set before any handler.
  std::atomic<void (*)(int)> end{nullptr};
  std::atomic<void (*)()> restore{nullptr};
};
constinit Signals signals;

static_assert(std::atomic<long long>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<void (*)(int)>::is_always_lock_free &&
                  std::atomic<void (*)()>::is_always_lock_free,
              "the handlers use the atomics lock-free");

long long NowMilliseconds() {
  timespec now{};
  sys::ClockTime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SetDisposition(int signalNumber, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // No other signal runs inside a handler; no SA_RESTART: a wait that a
  // signal interrupts comes back with EINTR, and its loop decides.
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  sys::SignalAction(signalNumber, &action);
}

void Unblock(int signalNumber) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sys::SignalMask(SIG_UNBLOCK, &only);
}

// The handler, unless whoever started the program left the signal ignored
// (nohup, a background job) or a handler was set before start (a
// sanitizer's, for the crash signals).
void Handle(int signalNumber, void (*handler)(int)) {
  struct sigaction previous {};
  if (sys::SignalAction(signalNumber, nullptr, &previous) != 0) return;
  bool free = (previous.sa_flags & SA_SIGINFO) == 0 &&
              (previous.sa_handler == SIG_DFL || previous.sa_handler == handler);
  if (free) SetDisposition(signalNumber, handler);
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT: the end's steps (SignalEnds::end).
// It comes back only while a flush is under way, which finishes the end,
// or when an end is under way already.
void OnEnd(int signalNumber) {
  int savedError = errno;
  signals.end.load()(signalNumber);
  errno = savedError;
}

// The user, timer and crash signals: the terminal given back, then the
// default. During an end, SIGALRM is the end's own timer, which only wakes
// a write that the host holds.
void OnFatal(int signalNumber) {
  if (signalNumber == SIGALRM && signals.endUnderWay.load()) return;
  signals.restore.load()();
  EndAsDefault(signalNumber);
}

// SIGALRM while the end's writes hold it: it only interrupts a wait.
void OnEndTimer(int) {}

// SIGALRM as the caller and start left it, while the end holds it.
struct HeldTimer {
  struct sigaction action {};
  sigset_t mask{};
};

// Takes SIGALRM for the end's writes: its own handler (without SA_RESTART,
// so a wait it interrupts comes back), unblocked, and the timer armed to
// fire when the second is over, left milliseconds from now, and again
// every millisecond after that.
HeldTimer HoldTimer(long long left) {
  HeldTimer held;
  struct sigaction own {};
  own.sa_handler = OnEndTimer;
  sigfillset(&own.sa_mask);
  own.sa_flags = 0;
  sys::SignalAction(SIGALRM, &own, &held.action);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sys::SignalMask(SIG_UNBLOCK, &alarmOnly, &held.mask);
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(left / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(left % 1000 * 1000);
  timer.it_interval.tv_usec = kTimerRepeatMicroseconds;
  sys::SetTimer(&timer);
  return held;
}

// The timer stopped (a SIGALRM of it that came meanwhile is taken by the
// end's handler as the call returns), then SIGALRM as it was: ignored
// stays ignored, blocked stays blocked.
void ReleaseTimer(const HeldTimer& held) {
  itimerval stopped{};
  sys::SetTimer(&stopped);
  sys::SignalMask(SIG_SETMASK, &held.mask);
  sys::SignalAction(SIGALRM, &held.action);
}

// The signal once more, at its default action: the end or the stop the
// caller expects of it.
void RaiseAtDefault(int signalNumber) {
  SetDisposition(signalNumber, SIG_DFL);
  sys::Raise(signalNumber);
  Unblock(signalNumber);
}

// SIGTSTP, SIGTTIN, SIGTTOU: the terminal given back, then stopped by the
// same signal at its default; once continued the handler is set again and
// the keyboard told. (In an orphaned process group the host does not stop
// it: the keyboard takes the terminal back all the same.)
void OnStop(int signalNumber) {
  int savedError = errno;
  signals.restore.load()();
  RaiseAtDefault(signalNumber);
  SetDisposition(signalNumber, OnStop);
  signals.continued.store(true);
  errno = savedError;
}

void OnContinue(int) { signals.continued.store(true); }

void OnResize(int) { signals.resized.store(true); }

}  // namespace

void SetSignalDispositions(const SignalEnds& ends) {
  signals.end.store(ends.end);
  signals.restore.store(ends.restore);
  // A closed pipe ends the program quietly (bytelens big.bin | head), also
  // when whoever started us ignored or blocked SIGPIPE.
  SetDisposition(SIGPIPE, SIG_DFL);
  Unblock(SIGPIPE);
  // A file-size limit (ulimit -f) makes a write short, which is error 101
  // with what was written kept, not a signal death.
  SetDisposition(SIGXFSZ, SIG_IGN);
  for (int ending : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) Handle(ending, OnEnd);
  for (int fatal :
       {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    Handle(fatal, OnFatal);
  for (int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) Handle(stop, OnStop);
  Handle(SIGCONT, OnContinue);
  Handle(SIGWINCH, OnResize);
}

void EndAsDefault(int signalNumber) {
  RaiseAtDefault(signalNumber);
  _exit(128 + signalNumber);
}

void StartEndSecond() {
  signals.endSecondEnd.store(NowMilliseconds() + kEndMilliseconds);
  signals.endUnderWay.store(true);
}

void EndSecondOver() { signals.endUnderWay.store(false); }

bool EndUnderWay() { return signals.endUnderWay.load(std::memory_order_relaxed); }

long long EndSecondLeft() { return signals.endSecondEnd.load() - NowMilliseconds(); }

void WithEndTimer(long long left, void (*work)(void* context), void* context) {
  HeldTimer held = HoldTimer(left);
  work(context);
  int savedError = errno;
  ReleaseTimer(held);
  errno = savedError;
}

TerminalEvents CollectTerminalEvents() {
  TerminalEvents events;
  events.continued = signals.continued.exchange(false);
  events.resized = signals.resized.exchange(false);
  return events;
}

void KeepTerminalEvents(TerminalEvents events) {
  if (events.continued) signals.continued.store(true);
  if (events.resized) signals.resized.store(true);
}

void SuspendProgram() { sys::Raise(SIGTSTP); }

}  // namespace platform
