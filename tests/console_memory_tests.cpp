// SPDX-License-Identifier: MIT
// The in-memory console: cells, cursor, wrapping, scrolling, acting codes,
// attributes, and the scripted keyboard.
#include "platform/console/testing/memory_console.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"

namespace {

using platform::ConsoleClearScreen;
using platform::ConsoleGotoXY;
using platform::ConsoleHighIntensity;
using platform::ConsoleLineEnd;
using platform::ConsoleNormalIntensity;
using platform::ConsoleReadKey;
using platform::ConsoleTextColor;
using platform::ConsoleWrite;
using platform::ConsoleWriteChar;
using platform::MemoryCursorColumn;
using platform::MemoryCursorRow;
using platform::MemoryScreenCell;
using platform::MemoryScreenRow;
using platform::UseMemoryConsole;

// A text that may act, as the help file's lines are written.
void WriteActing(const std::string& text) {
  // Goes byte by byte through the acting entry point, since ConsoleWrite would put codes such as
  // CR or bell into cells instead of obeying them.
  for (char character : text) platform::ConsoleWriteActingChar(static_cast<std::uint8_t>(character));
}

// A row's text without the blanks at its end.
std::string Trimmed(int row) {
  std::string text(MemoryScreenRow(row));
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and "" comes back.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(ConsoleMemoryScreen, StartsBlankInLightGreyWithTheCursorHome) {
  UseMemoryConsole(25, "");
  EXPECT_EQ(platform::ConsoleRows(), 25);
  EXPECT_EQ(platform::ConsoleColumns(), 80);
  // Rows and columns count from 1, and MemoryScreenCell takes the column first. The ASSERT inside
  // ends the test at the first wrong cell, where an EXPECT could report 2,000 of them.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(MemoryScreenRow(row), std::string(80, ' ')) << "row " << row;
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(MemoryScreenCell(column, row).attribute, 0x07) << column << "," << row;
  }
  EXPECT_EQ(MemoryCursorColumn(), 1);
  EXPECT_EQ(MemoryCursorRow(), 1);
}

TEST(ConsoleMemoryScreen, WritingIntoColumn80MovesToTheNextRowAtOnce) {
  UseMemoryConsole(25, "");
  // 79 characters leave the cursor on column 80, still in row 1. The 80th fills that cell and
  // moves the cursor at once, not when a further character comes.
  ConsoleWrite(std::string(79, 'a'));
  EXPECT_EQ(MemoryCursorColumn(), 80);
  EXPECT_EQ(MemoryCursorRow(), 1);
  ConsoleWriteChar('b');
  EXPECT_EQ(MemoryScreenCell(80, 1).character, 'b');
  EXPECT_EQ(MemoryCursorColumn(), 1);
  EXPECT_EQ(MemoryCursorRow(), 2);
}

// The pager writes a margin of five blanks, the line, then a line end.
TEST(ConsoleMemoryScreen, PagerLinesOf75And76Characters) {
  struct Case {
    const char* name;
    int length;
    std::string secondRow;
    int rowAfterLineEnd;
  };
  // The margin counts towards the 80 columns. 5 + 74 = 79 leaves the cursor in row 1, so the line
  // end goes to row 2. 5 + 75 = 80 has already wrapped to row 2, so the line end goes on to row 3
  // and row 2 stays empty. With 76 the last x stands alone in row 2.
  const Case cases[] = {
      {"74 characters end on their row", 74, "", 2},
      {"75 characters fill the row: an empty row follows", 75, "", 3},
      {"76 characters continue on the next row", 76, "x", 3},
  };
  for (const Case& c : cases) {
    UseMemoryConsole(25, "");
    ConsoleWrite("     ");
    ConsoleWrite(std::string(static_cast<std::size_t>(c.length), 'x'));
    ConsoleLineEnd();
    ConsoleWrite("next");
    EXPECT_EQ(Trimmed(1), "     " + std::string(static_cast<std::size_t>(c.length > 75 ? 75 : c.length), 'x'))
        << c.name;
    EXPECT_EQ(MemoryCursorRow(), c.rowAfterLineEnd) << c.name;
    // With 74 characters row 2 already holds "next", so there is no second row of the line to
    // compare.
    if (c.rowAfterLineEnd == 3) {
      EXPECT_EQ(Trimmed(2), c.secondRow) << c.name;
    }
    EXPECT_EQ(Trimmed(c.rowAfterLineEnd), "next") << c.name;
  }
}

TEST(ConsoleMemoryScreen, ScrollsAtTheBottomWithABlankRowInTheCurrentAttribute) {
  // With three rows, the third line end is the first that has to scroll.
  UseMemoryConsole(3, "");
  ConsoleWrite("one");
  ConsoleLineEnd();
  ConsoleWrite("two");
  ConsoleLineEnd();
  ConsoleWrite("three");
  // The colour changes after "three" is written and before the scroll. The row that comes in
  // therefore takes 0x0E, while the row moved up keeps the 0x07 it was written in.
  ConsoleTextColor(14);
  ConsoleLineEnd();
  EXPECT_EQ(Trimmed(1), "two");
  EXPECT_EQ(Trimmed(2), "three");
  EXPECT_EQ(Trimmed(3), "");
  EXPECT_EQ(MemoryScreenCell(1, 3).attribute, 0x0E);
  EXPECT_EQ(MemoryScreenCell(1, 2).attribute, 0x07);
  EXPECT_EQ(MemoryCursorRow(), 3);
  EXPECT_EQ(MemoryCursorColumn(), 1);

  // The last cell of the bottom row scrolls the screen too.
  ConsoleWrite(std::string(80, 'z'));
  EXPECT_EQ(Trimmed(1), "three");
  EXPECT_EQ(Trimmed(2), std::string(80, 'z'));
  EXPECT_EQ(MemoryCursorRow(), 3);
  EXPECT_EQ(MemoryCursorColumn(), 1);
}

TEST(ConsoleMemoryScreen, ActingCodesAndGlyphCells) {
  // The column and row are where the cursor must stand after the text; the two strings are the
  // first two rows without their trailing blanks.
  struct Case {
    const char* name;
    std::string text;
    std::string row1;
    std::string row2;
    int column;
    int row;
  };
  // In "ab\ncd" the cursor is in column 3 when the line feed comes, so "cd" lands in columns 3 and
  // 4 of row 2 and the cursor ends in column 5. Literals are split after codes such as \x07
  // because a following "c" would be read as another hex digit. The text with a NUL needs its
  // length given, or it would end there.
  const Case cases[] = {
      {"bell shows nothing",
       "ab\x07"
       "c",
       "abc", "", 4, 1},
      {"backspace steps back",
       "ab\x08"
       "c",
       "ac", "", 3, 1},
      {"backspace stops at column 1",
       "\x08\x08"
       "a",
       "a", "", 2, 1},
      {"line feed goes down in the same column", "ab\ncd", "ab", "  cd", 5, 2},
      {"carriage return goes to column 1", "abc\rX", "Xbc", "", 2, 1},
      {"CR LF is a line end", "ab\r\ncd", "ab", "cd", 3, 2},
      {"tab, escape, NUL and DEL are cells", std::string("\t\x1b\0\x7f", 4), std::string("\t\x1b\0\x7f", 4),
       "", 5, 1},
      {"other control codes are cells", "\x01\x02\x1a\x1f", "\x01\x02\x1a\x1f", "", 5, 1},
      {"bytes 128..255 are one cell each", "\x82\xc3\xa9\xff", "\x82\xc3\xa9\xff", "", 5, 1},
      {"backspace after a wrap stays on the new row", std::string(80, 'w') + "\x08", std::string(80, 'w'), "",
       1, 2},
  };
  for (const Case& c : cases) {
    UseMemoryConsole(25, "");
    WriteActing(c.text);
    EXPECT_EQ(Trimmed(1), c.row1) << c.name;
    EXPECT_EQ(Trimmed(2), c.row2) << c.name;
    EXPECT_EQ(MemoryCursorColumn(), c.column) << c.name;
    EXPECT_EQ(MemoryCursorRow(), c.row) << c.name;
  }
}

// Text from outside the help file (a message, a name it echoes) acts with
// none of its codes: each is a cell, and only the line end moves on.
TEST(ConsoleMemoryScreen, TextThatMayNotActShowsEveryCodeAsACell) {
  UseMemoryConsole(25, "");
  // Seven codes here and the CR below make eight cells, which puts the cursor in column 9 of the
  // same row.
  const std::string text("a\x07\x08\n\rb\x1b", 7);
  ConsoleWrite(text);
  ConsoleWriteChar('\r');
  EXPECT_EQ(Trimmed(1), text + "\r");
  EXPECT_EQ(Trimmed(2), "");
  EXPECT_EQ(MemoryCursorColumn(), 9);
  EXPECT_EQ(MemoryCursorRow(), 1);
  ConsoleLineEnd();
  EXPECT_EQ(MemoryCursorColumn(), 1);
  EXPECT_EQ(MemoryCursorRow(), 2);
}

TEST(ConsoleMemoryScreen, LineFeedAtTheBottomScrolls) {
  UseMemoryConsole(2, "");
  // CR LF leads to row 2, the bottom. The bare line feed after "ab" then scrolls "top" away and
  // keeps column 3, so "cd" stands behind two blanks.
  WriteActing("top\r\nab\ncd");
  EXPECT_EQ(Trimmed(1), "ab");
  EXPECT_EQ(Trimmed(2), "  cd");
  EXPECT_EQ(MemoryCursorRow(), 2);
  EXPECT_EQ(MemoryCursorColumn(), 5);
}

TEST(ConsoleMemoryScreen, AttributesFollowColourAndIntensity) {
  UseMemoryConsole(25, "");
  ConsoleWriteChar('a');
  ConsoleTextColor(15);
  ConsoleWriteChar('b');
  ConsoleNormalIntensity();
  ConsoleWriteChar('c');
  ConsoleHighIntensity();
  ConsoleWriteChar('d');
  ConsoleTextColor(2);
  ConsoleWriteChar('e');
  ConsoleHighIntensity();
  ConsoleWriteChar('f');
  ConsoleTextColor(15 + 128);  // blinking is not kept
  ConsoleWriteChar('g');
  // Intensity is bit 0x08 of the colour: normal takes 0x0F to 0x07, high takes 0x02 to 0x0A.
  // Colour 15 + 128 gives 0x0F, without the blink bit.
  const std::uint8_t want[] = {0x07, 0x0F, 0x07, 0x0F, 0x02, 0x0A, 0x0F};
  for (int column = 1; column <= 7; ++column)
    EXPECT_EQ(MemoryScreenCell(column, 1).attribute, want[column - 1]) << "column " << column;
}

TEST(ConsoleMemoryScreen, ClearScreenBlanksInTheCurrentAttributeAndHomesTheCursor) {
  UseMemoryConsole(5, "");
  ConsoleWrite("some text");
  // Moves away from the top first, so that the cursor's return to column 1 of row 1 can be seen.
  ConsoleGotoXY(10, 4);
  ConsoleWrite("more");
  ConsoleTextColor(15);
  ConsoleClearScreen();
  for (int row = 1; row <= 5; ++row) {
    EXPECT_EQ(Trimmed(row), "") << "row " << row;
    // No text reached column 80, so its attribute can only have come from the clearing.
    EXPECT_EQ(MemoryScreenCell(80, row).attribute, 0x0F) << "row " << row;
  }
  EXPECT_EQ(MemoryCursorColumn(), 1);
  EXPECT_EQ(MemoryCursorRow(), 1);
}

TEST(ConsoleMemoryScreen, CursorMovesOnlyToPositionsOnTheScreen) {
  struct Case {
    int column;
    int row;
    bool moves;
  };
  const Case cases[] = {
      {1, 1, true},   {80, 25, true}, {3, 25, true},  {0, 5, false},
      {81, 5, false}, {5, 0, false},  {5, 26, false}, {-1, -1, false},
  };
  for (const Case& c : cases) {
    UseMemoryConsole(25, "");
    // Starts from a place that is neither home nor an edge. A refused move must leave exactly 7
    // and 9, so clamping to the border or jumping home would show.
    ConsoleGotoXY(7, 9);
    ConsoleGotoXY(c.column, c.row);
    std::string name = "(" + std::to_string(c.column) + ", " + std::to_string(c.row) + ")";
    EXPECT_EQ(MemoryCursorColumn(), c.moves ? c.column : 7) << name;
    EXPECT_EQ(MemoryCursorRow(), c.moves ? c.row : 9) << name;
  }
  // Row 25 of a taller screen is no different; a shorter one lacks it.
  UseMemoryConsole(24, "");
  // Row 25 is outside a screen of 24 rows, so the cursor stays where the new console put it.
  ConsoleGotoXY(2, 25);
  EXPECT_EQ(MemoryCursorRow(), 1);
}

TEST(ConsoleMemoryScreen, WritesAtTheCursorAfterAMove) {
  UseMemoryConsole(25, "");
  ConsoleGotoXY(3, 25);
  ConsoleWrite("Press ");
  // The two columns before the cursor keep their blanks; six characters from column 3 on leave the
  // cursor in column 9.
  EXPECT_EQ(MemoryScreenRow(25).substr(0, 8), "  Press ");
  EXPECT_EQ(MemoryCursorColumn(), 9);
}

TEST(ConsoleMemoryKeys, DeliversTheScriptOneCodeACall) {
  // The explicit length keeps the NUL and what follows it. The pair 0 and 0x51 takes two calls, as
  // extended keys do on the terminal.
  UseMemoryConsole(25, std::string("N\0\x51\x1b\r", 5));
  const std::uint8_t want[] = {'N', 0, 0x51, 27, 13};
  for (std::uint8_t code : want) EXPECT_EQ(ConsoleReadKey(), code);
}

TEST(ConsoleMemoryKeysDeathTest, AnEmptyScriptEndsTheProgramNormally) {
  // The death test runs the block in a child process. The first read takes the "x"; the second
  // finds nothing left and must end that process with status 0 instead of returning.
  EXPECT_EXIT(
      {
        UseMemoryConsole(25, "x");
        ConsoleReadKey();
        ConsoleReadKey();
      },
      testing::ExitedWithCode(0), "");
}

TEST(ConsoleMemoryKeysDeathTest, CtrlCIsCtrlBreak) {
  // The "x" behind code 3 keeps the script from being empty, so status 255 can't be confused with
  // the normal end at 0.
  EXPECT_EXIT(
      {
        UseMemoryConsole(25, "\x03x");
        ConsoleReadKey();
      },
      testing::ExitedWithCode(255), "");
}

}  // namespace
