// SPDX-License-Identifier: MIT
// The in-memory console screen: cells, cursor, wrapping and scrolling as on
// the terminal, and a key script, installed as the console's screen.
#include "platform/console/testing/memory_console.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "platform/console/console_screen.h"

namespace platform {
namespace {

// Columns and rows are counted from 1, so column 80 lies at array index 79.
constexpr int kColumns = 80;
constexpr int kRowsLimit = 400;
constexpr std::size_t kKeyScriptCapacity = 8192;

struct MemoryScreen {
  int rows = 25;
  int column = 1;
  int row = 1;
  std::uint8_t characters[kRowsLimit][kColumns] = {};
  std::uint8_t attributes[kRowsLimit][kColumns] = {};
  char keys[kKeyScriptCapacity] = {};
  std::size_t keyCount = 0;
  std::size_t nextKey = 0;
  // Drawing operations so far, and their count at each key read.
  int draws = 0;
  // Entry i belongs to byte i of the script and stays -1 until that key is read.
  int drawsBeforeKey[kKeyScriptCapacity] = {};
};
constinit MemoryScreen memory;

void BlankRow(int row, std::uint8_t attribute) {
  std::memset(memory.characters[row - 1], ' ', kColumns);
  std::memset(memory.attributes[row - 1], attribute, kColumns);
}

// One row down; below the bottom row the screen scrolls, the new row blank
// in the attribute.
void CursorDown(std::uint8_t attribute) {
  if (memory.row < memory.rows) {
    ++memory.row;
    return;
  }
  memory.row = memory.rows;
  // Copies from the top down, so each row is read before it is overwritten: with 25 rows, rows 2
  // to 25 move to 1 to 24.
  for (int row = 1; row < memory.rows; ++row) {
    std::memcpy(memory.characters[row - 1], memory.characters[row], kColumns);
    std::memcpy(memory.attributes[row - 1], memory.attributes[row], kColumns);
  }
  BlankRow(memory.rows, attribute);
}

void LineEnd(std::uint8_t attribute) {
  memory.column = 1;
  CursorDown(attribute);
}

// After a cell in the last column the cursor moves on at once.
void PutCell(std::uint8_t code, std::uint8_t attribute) {
  memory.characters[memory.row - 1][memory.column - 1] = code;
  memory.attributes[memory.row - 1][memory.column - 1] = attribute;
  // A character put in column 80 leaves the cursor in column 1 of the next row, so one in the
  // bottom right cell scrolls the screen at once.
  if (memory.column < kColumns) {
    ++memory.column;
    return;
  }
  LineEnd(attribute);
}

// With mayAct false, control codes take a cell like any other character; with it true, codes 7, 8,
// 10 and 13 act instead. Either way the call counts as one draw, even where no cell changes.
void Put(std::uint8_t code, std::uint8_t attribute, bool mayAct) {
  ++memory.draws;
  if (!mayAct) {
    PutCell(code, attribute);
    return;
  }
  switch (code) {
    case 7: return;
    case 8:
      // Moves back without erasing, and stops at column 1 rather than going up a row.
      if (memory.column > 1) --memory.column;
      return;
    // The column stays as it is; only code 13 or a line end returns it to 1.
    case 10: CursorDown(attribute); return;
    case 13: memory.column = 1; return;
    default: PutCell(code, attribute); return;
  }
}

void Nothing() {}

void NoTextInProgress(std::uint8_t) {}

// Counts a draw of its own, while a wrap inside PutCell calls LineEnd directly and so adds none to
// its character's.
void DrawnLineEnd(std::uint8_t attribute) {
  ++memory.draws;
  LineEnd(attribute);
}

void Clear(std::uint8_t attribute) {
  ++memory.draws;
  for (int row = 1; row <= memory.rows; ++row) BlankRow(row, attribute);
  memory.column = 1;
  memory.row = 1;
}

void MoveCursor(int column, int row) {
  ++memory.draws;
  memory.column = column;
  memory.row = row;
}

int Rows() { return memory.rows; }

bool ForAPerson() { return true; }

DecodedKey ReadKey() {
  if (memory.nextKey >= memory.keyCount) return {KeyKind::NoInput, 0};
  // Noted before nextKey moves on, so the count lands on the key being read.
  memory.drawsBeforeKey[memory.nextKey] = memory.draws;
  // The cast keeps bytes above 127 as codes 128 to 255. Each script byte is a Character key, so a
  // script cannot give an Extended one.
  return {KeyKind::Character, static_cast<std::uint8_t>(memory.keys[memory.nextKey++])};
}

constexpr ConsoleScreen kMemoryScreen = {
    .put = Put,
    .flush = Nothing,
    .endText = NoTextInProgress,
    .lineEnd = DrawnLineEnd,
    .hostLineEnd = DrawnLineEnd,
    .clear = Clear,
    .moveCursor = MoveCursor,
    .rows = Rows,
    .forAPerson = ForAPerson,
    .readKey = ReadKey,
    .restore = Nothing,
};

}  // namespace

void UseMemoryConsole(int rows, std::string_view keys) {
  assert(rows >= 1 && rows <= kRowsLimit && "memory screen of 1 to 400 rows");
  assert(keys.size() <= kKeyScriptCapacity && "key script fits its buffer");
  memory.rows = rows;
  memory.column = 1;
  memory.row = 1;
  for (int row = 1; row <= rows; ++row) BlankRow(row, 0x07);
  std::memcpy(memory.keys, keys.data(), keys.size());
  memory.keyCount = keys.size();
  memory.nextKey = 0;
  memory.draws = 0;
  // Clears the marks of an earlier script; entries beyond this one are out of reach, as
  // MemoryDrawsBeforeKey asserts the index.
  for (std::size_t index = 0; index < keys.size(); ++index) memory.drawsBeforeKey[index] = -1;
  UseConsoleScreen(&kMemoryScreen);
}

ScreenCell MemoryScreenCell(int column, int row) {
  assert(column >= 1 && column <= kColumns && row >= 1 && row <= memory.rows && "cell on the memory screen");
  return {memory.characters[row - 1][column - 1], memory.attributes[row - 1][column - 1]};
}

// The view shows the live cells, so later drawing changes its text; copy it to compare before and
// after.
std::string_view MemoryScreenRow(int row) {
  assert(row >= 1 && row <= memory.rows && "row on the memory screen");
  return {reinterpret_cast<const char*>(memory.characters[row - 1]), kColumns};
}

int MemoryCursorColumn() { return memory.column; }

int MemoryCursorRow() { return memory.row; }

// Gives -1 for a key not read yet. With 5 draws before the first read and 3 more before the
// second, index 0 gives 5 and index 1 gives 8.
int MemoryDrawsBeforeKey(std::size_t index) {
  assert(index < memory.keyCount && "a byte of the key script");
  return memory.drawsBeforeKey[index];
}

}  // namespace platform
