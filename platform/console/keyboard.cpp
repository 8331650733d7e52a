// SPDX-License-Identifier: MIT
// The console's keyboard on the host: raw mode, byte reads with the wait for
// the rest of an escape sequence, Ctrl-Z, and raw mode and the screen taken
// back after a stop or a resize.
#include "platform/console/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/base/standard_descriptors.h"
#include "platform/base/system_calls.h"
#include "platform/process/signals.h"

namespace platform {
namespace {

constexpr int kEscapeWaitMilliseconds = 50;
constexpr std::uint8_t kCtrlZ = 26;

struct Keyboard {
  int descriptor = kControllingTerminal;
  // Raw mode is set (read by the signal handlers), and the modes it
  // replaced. Only a terminal takes raw mode: during a key read, set raw
  // mode says the keyboard is one.
  std::atomic<bool> rawMode{false};
  termios savedModes = {};
  void (*redraw)() = nullptr;
};
constinit Keyboard keyboard;

void ChooseDescriptor() {
  if (keyboard.descriptor != kControllingTerminal) return;
  int terminal = sys::Open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  keyboard.descriptor = terminal >= 0 ? terminal : kStandardInput;
}

// No echo, no line editing, no signals, no flow control; Enter gives CR.
void ApplyRawMode() {
  termios modes = keyboard.savedModes;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  sys::SetTerminalModes(keyboard.descriptor, TCSANOW, &modes);
}

void EnterRawMode() {
  termios modes{};
  if (sys::TerminalModes(keyboard.descriptor, &modes) != 0) return;
  keyboard.savedModes = modes;
  keyboard.rawMode.store(true);
  ApplyRawMode();
}

// A keyboard that is no terminal of a process group (a pipe) counts as in
// the foreground.
bool InForeground() {
  pid_t group = sys::TerminalForeground(keyboard.descriptor);
  return group < 0 || group == sys::ProcessGroup();
}

// After a continue the modes may be another's (given back by the stop, or
// changed by the shell after SIGSTOP): raw mode again, and the screen drawn
// again, as after a resize. In the background nothing is touched: the read
// that follows stops the program (SIGTTIN) until it is in the foreground.
void HandleTerminalEvents() {
  TerminalEvents events = CollectTerminalEvents();
  if (!events.continued && !events.resized) return;
  if (!InForeground()) {
    KeepTerminalEvents(events);
    return;
  }
  if (events.continued) {
    if (keyboard.rawMode.load()) {
      ApplyRawMode();
    } else {
      EnterRawMode();
    }
  }
  if (keyboard.redraw != nullptr) keyboard.redraw();
}

// Waits until the keyboard has a byte (a descriptor may have been left
// non-blocking by whoever opened it).
bool AwaitByte(int timeoutMilliseconds) {
  pollfd wanted{keyboard.descriptor, POLLIN, 0};
  for (;;) {
    int ready = sys::Poll(&wanted, 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// One byte, or -1 at the end of input, on a closed terminal or an error.
// The first byte of a key handles the terminal's events first, and again after
// each signal that interrupts its wait.
int ReadByte(bool first) {
  for (;;) {
    if (first) HandleTerminalEvents();
    std::uint8_t byte = 0;
    ssize_t got = sys::Read(keyboard.descriptor, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wanted{keyboard.descriptor, POLLIN, 0};
      if (sys::Poll(&wanted, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

int FirstByte(void*) { return ReadByte(true); }

int NextByte(void*) {
  if (!AwaitByte(kEscapeWaitMilliseconds)) return -1;
  return ReadByte(false);
}

}  // namespace

void UseKeyboard(int descriptor) {
  keyboard.descriptor = descriptor;
  keyboard.rawMode.store(false);
}

bool KeyboardIsTerminal() {
  ChooseDescriptor();
  return sys::IsTerminal(keyboard.descriptor);
}

DecodedKey ReadKeyboardKey() {
  ChooseDescriptor();
  EnterRawMode();
  const KeyByteSource source{FirstByte, NextByte, nullptr};
  DecodedKey key = DecodeKey(source);
  for (;;) {
    bool suspend = key.kind == KeyKind::Character && key.code == kCtrlZ && keyboard.rawMode.load();
    if (key.kind != KeyKind::Dropped && !suspend) break;
    // Raw mode has no signal keys: Ctrl-Z does here what the terminal's
    // own suspend character would.
    if (suspend) SuspendProgram();
    key = DecodeKey(source);
  }
  RestoreKeyboard();
  return key;
}

void RestoreKeyboard() {
  if (!keyboard.rawMode.load()) return;
  sys::SetTerminalModes(keyboard.descriptor, TCSANOW, &keyboard.savedModes);
  keyboard.rawMode.store(false);
}

void UseRedraw(void (*redraw)()) { keyboard.redraw = redraw; }

}  // namespace platform
