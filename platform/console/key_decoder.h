// SPDX-License-Identifier: MIT
// The key decoder: turns the bytes a terminal sends for one key press into
// the key a PC keyboard read gives (a character code, or an extended key with
// its DOS scan code).
//
// Known forms: xterm, VT220 and Linux console sequences after ESC [ and
// ESC O, with xterm's modifier parameter (;2 Shift, ;3 Alt, ;5 Ctrl), and Alt
// with a letter as ESC and the letter. A sequence that is not known is read
// to its end and dropped. A lone ESC (no further byte in time) is Esc.
// The decoder only pulls bytes from its source and never reads beyond the
// end of the key it decodes.
#pragma once

#include <cstdint>

namespace platform {

// Where the decoder takes its bytes from. Each function gives a byte 0..255,
// or -1 when there is none: firstByte waits for the first byte of a key (-1:
// the keyboard has no more input); nextByte gives the next byte of a
// sequence if one comes in time (50 ms on a terminal), otherwise -1.
struct KeyByteSource {
  int (*firstByte)(void* context);
  int (*nextByte)(void* context);
  void* context;
};

enum class KeyKind {
  Character,  // code is the character code
  Extended,   // code is the DOS scan code
  Dropped,    // bytes were read and dropped: no key
  NoInput,    // the keyboard has no more input
};

struct DecodedKey {
  KeyKind kind;
  std::uint8_t code;
};

// Reads the bytes of one key from the source and decodes them.
DecodedKey DecodeKey(const KeyByteSource& source);

}  // namespace platform
