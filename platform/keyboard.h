// The console's keyboard: keys read one at a time from the controlling
// terminal (standard input when there is none), in raw mode while a key is
// awaited, and decoded by the key decoder (platform/key_decoder.h). The
// terminal modes are put back after every read, and by SIGTERM and SIGHUP
// when one of them ends the program during a read.
#pragma once

#include "platform/key_decoder.h"

namespace platform {

inline constexpr int kControllingTerminal = -1;

// Keys come from the descriptor from now on; kControllingTerminal: from
// /dev/tty, opened at the first read, or standard input when there is none.
void UseKeyboard(int descriptor);

// Whether the keyboard is a terminal (a person can press its keys).
bool KeyboardIsTerminal();

// Waits for one key. Bytes of a sequence the decoder does not know are
// dropped and the next key is awaited; NoInput when the keyboard has no
// more input (end of file, a closed terminal, a read error).
DecodedKey ReadKeyboardKey();

// Puts the terminal modes back if a key read changed them. Async-signal-safe.
void RestoreKeyboard();

// SIGTERM and SIGHUP call restore (which must be async-signal-safe), then
// end the process by the same signal. A signal that whoever started the
// program set to be ignored (nohup) stays ignored.
void RestoreOnTermination(void (*restore)());

}  // namespace platform
