// SPDX-License-Identifier: MIT
// The screen behind the console's operations (platform/console/console.h): a table
// of functions, the host terminal's by default. A test installs a screen of
// its own (the in-memory screen of platform/console/testing/memory_console.h); the
// console keeps what every screen shares: the attribute, the check of cursor
// positions, the waiting scan code of an extended key, and what a key read
// that gives no key, or Ctrl-C, does to the program.
#pragma once

#include <cstdint>

#include "platform/console/key_decoder.h"

namespace platform {

struct ConsoleScreen {
  // One code of text at the cursor, in the attribute; the screen may hold
  // text back until flush. Codes 7, 8, 10 and 13 act only when mayAct is
  // set; otherwise they show as their glyphs, like every other code.
  void (*put)(std::uint8_t code, std::uint8_t attribute, bool mayAct);
  void (*flush)();
  // Ends a text in progress (a UTF-8 sequence, shown in the attribute):
  // called before every operation other than put, flush and rows.
  void (*endText)(std::uint8_t attribute);
  // Column 1 of the next row; a row blanked by scrolling takes the attribute.
  void (*lineEnd)(std::uint8_t attribute);
  // The line end of the host's own texts (the line in words after a
  // report): on the host LF alone, which a terminal's output processing
  // completes with CR; a test's screen ends it as lineEnd does.
  void (*hostLineEnd)(std::uint8_t attribute);
  void (*clear)(std::uint8_t attribute);
  // A position on the screen (column 1 to 80, row 1 to rows()).
  void (*moveCursor)(int column, int row);
  int (*rows)();
  // Whether a person is at the console: the screen and the keyboard are
  // both terminals.
  bool (*forAPerson)();
  DecodedKey (*readKey)();
  // Puts back what the screen changed on the host; async-signal-safe.
  void (*restore)();
};

// The console's operations go to the screen (a table that lives as long as
// the program) from now on, with the attribute 07h and no scan code waiting.
void UseConsoleScreen(const ConsoleScreen* screen);

}  // namespace platform
