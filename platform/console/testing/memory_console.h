// SPDX-License-Identifier: MIT
// The in-memory console screen for tests: a screen of cells and a scripted
// keyboard behind the console's operations (platform/console/console.h). Only test
// programs link it (library bytelens_memory_console).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// Puts the console on an in-memory screen of cells with a scripted key
// source. The screen starts blank in attribute 07h, the cursor at (1, 1).
// It acts like the terminal (wrap, scroll, codes 7, 8, 10 and 13 of a text
// that may act, glyphs otherwise), one cell per byte written. A person is
// at it (ConsoleForAPerson). The keys are the codes ConsoleReadKey gives, one byte a
// call (an extended key written as 0 and its scan code); a 3 is Ctrl-C, so
// Ctrl-Break. When the script is used up the keyboard has no more input.
// rows: 1 to 400 (a words line names a long word whole); keys: at most 8,192 bytes (copied).
void UseMemoryConsole(int rows, std::string_view keys);

struct ScreenCell {
  std::uint8_t character;  // the code written (code page 437)
  std::uint8_t attribute;  // background in the high nibble, foreground low
};
ScreenCell MemoryScreenCell(int column, int row);
// The characters of one row, 80 of them.
std::string_view MemoryScreenRow(int row);
int MemoryCursorColumn();
int MemoryCursorRow();
// How many drawing operations (cells, line ends, clearing, cursor moves)
// the screen took before the key script's byte at index (from 0) was read;
// -1 when it was not read.
int MemoryDrawsBeforeKey(std::size_t index);

}  // namespace platform
