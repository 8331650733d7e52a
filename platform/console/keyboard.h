// SPDX-License-Identifier: MIT
// The console's keyboard: keys read one at a time from the controlling
// terminal (standard input when there is none), in raw mode while a key is
// awaited, and decoded by the key decoder (platform/console/key_decoder.h). The
// terminal modes are put back after every read, and by the signals that
// stop or end the program (platform/process/signals.h).
//
// Ctrl-Z (code 26) at a key read on a terminal suspends the program as a
// pager does: the modes given back, the program stopped by SIGTSTP. Once
// the program is continued in the terminal's foreground, or the terminal's
// size changed, the read sets raw mode again and has the screen drawn again
// (the redraw set with UseRedraw) before it waits on; in the background it
// draws nothing and waits (a read there stops it until it is in the
// foreground).
#pragma once

#include "platform/console/key_decoder.h"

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

// What draws the screen again after a continue or a resize while a key is
// awaited (the pager's page); nullptr: nothing.
void UseRedraw(void (*redraw)());

}  // namespace platform
