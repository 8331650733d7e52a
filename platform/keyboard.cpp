// The console's keyboard on the host: raw mode, byte reads with the wait for
// the rest of an escape sequence, and the handlers that put the terminal back
// when the program is terminated.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform/system_calls.h"

namespace platform {
namespace {

constexpr int kEscapeWaitMilliseconds = 50;

struct Keyboard {
  int descriptor = kControllingTerminal;
  bool rawMode = false;
  termios savedModes = {};
  // What SIGTERM and SIGHUP call before the process dies.
  void (*restoreOnTermination)() = nullptr;
};
constinit Keyboard keyboard;

void ChooseDescriptor() {
  if (keyboard.descriptor != kControllingTerminal) return;
  int terminal = sys::Open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  keyboard.descriptor = terminal >= 0 ? terminal : STDIN_FILENO;
}

void EnterRawMode() {
  termios modes{};
  if (sys::TerminalModes(keyboard.descriptor, &modes) != 0) return;
  keyboard.savedModes = modes;
  keyboard.rawMode = true;
  // No echo, no line editing, no signals, no flow control; Enter gives CR.
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  sys::SetTerminalModes(keyboard.descriptor, TCSANOW, &modes);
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
int ReadByte() {
  for (;;) {
    std::uint8_t byte = 0;
    ssize_t got = sys::Read(keyboard.descriptor, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && AwaitByte(-1)) continue;
    return -1;
  }
}

int FirstByte(void*) { return ReadByte(); }

int NextByte(void*) {
  if (!AwaitByte(kEscapeWaitMilliseconds)) return -1;
  return ReadByte();
}

// Put the terminal back, then die by the same signal (the handler is reset
// to the default and the signal stays blocked until the handler returns).
void RestoreAndDie(int signalNumber) {
  int savedErrno = errno;
  if (keyboard.restoreOnTermination != nullptr) keyboard.restoreOnTermination();
  raise(signalNumber);
  errno = savedErrno;
}

void InstallRestoringHandler(int signalNumber) {
  struct sigaction previous {};
  if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction restoring {};
  restoring.sa_handler = RestoreAndDie;
  sigemptyset(&restoring.sa_mask);
  restoring.sa_flags = SA_RESETHAND;
  sigaction(signalNumber, &restoring, nullptr);
}

}  // namespace

void UseKeyboard(int descriptor) {
  keyboard.descriptor = descriptor;
  keyboard.rawMode = false;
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
  while (key.kind == KeyKind::Dropped) key = DecodeKey(source);
  RestoreKeyboard();
  return key;
}

void RestoreKeyboard() {
  if (!keyboard.rawMode) return;
  sys::SetTerminalModes(keyboard.descriptor, TCSANOW, &keyboard.savedModes);
  keyboard.rawMode = false;
}

void RestoreOnTermination(void (*restore)()) {
  keyboard.restoreOnTermination = restore;
  InstallRestoringHandler(SIGTERM);
  InstallRestoringHandler(SIGHUP);
}

}  // namespace platform
