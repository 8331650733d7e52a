// SPDX-License-Identifier: MIT
// The help page display on the in-memory screen: pages and their keys, the
// ".PA" rules, the margin, highlighting and the prompt.
#include "help/pager.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/testing/memory_console.h"

namespace {

using namespace std::string_literals;

const std::string kPgDn = "\x00\x51"s;
const std::string kPgUp = "\x00\x49"s;
const std::string kEsc = "\x1B";
const std::string kDown = "\x00\x50"s;
const std::string kHome = "\x00\x47"s;
const std::string kAltF2 = "\x00\x69"s;
const std::string kAltF7 = "\x00\x6E"s;
const std::string kAltF9 = "\x00\x70"s;
const std::string kAltF10 = "\x00\x71"s;
// Behind every script: the display must leave it unread.
constexpr std::uint8_t kSentinel = 'Z';

constexpr std::string_view kPrompt =
    "Press 'PgDn' for next page 'PgUp' for previous, 'Esc' to exit Help file.";
constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kHigh = 0x0F;

std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(80, ' ');
  return row;
}

std::string PromptRow() { return Padded("  " + std::string(kPrompt)); }

class HelpPagerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::BindOutputToConsole(); }

  // Puts the lines into the buffer and runs the display on a screen of the
  // given rows with the keys, the sentinel behind them.
  void Show(const std::vector<std::string>& lines, std::string_view keys, int rows = 30) {
    platform::UseMemoryConsole(rows, std::string(keys) + static_cast<char>(kSentinel));
    for (std::size_t index = 0; index < lines.size(); ++index) buffer[index + 1] = lines[index];
    buffer[0] = std::to_string(lines.size() + 1);
    ShowHelpPages(buffer.data(), static_cast<std::int16_t>(lines.size() + 1));
  }

  // Rows 1 to 24 show the lines behind the margin, then blank rows; row 25
  // holds the prompt.
  static void ExpectPage(const std::vector<std::string>& shown) {
    for (int row = 1; row <= 24; ++row) {
      std::size_t index = static_cast<std::size_t>(row - 1);
      std::string want = index < shown.size() ? "     " + shown[index] : "";
      EXPECT_EQ(platform::MemoryScreenRow(row), Padded(want)) << "row " << row;
    }
    EXPECT_EQ(platform::MemoryScreenRow(25), PromptRow());
  }

  static void ExpectKeysLeft() { EXPECT_EQ(platform::ConsoleReadKey(), kSentinel); }

  std::array<HelpLine, kHelpSlots> buffer{};
};

// The display ended by Esc: one line end behind the prompt. Otherwise the
// cursor stays behind the prompt.
enum class Ending { Esc, Quiet };

TEST_F(HelpPagerTest, KeysTurnThePages) {
  const std::vector<std::string> three = {"one a", "one b", ".PA", "two", ".PA", "three"};
  const std::vector<std::string> one = {"one a", "one b"};
  const std::vector<std::string> two = {"two"};
  const std::vector<std::string> last = {"three"};
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string keys;
    std::vector<std::string> shown;
    Ending ending;
  };
  const Case cases[] = {
      {"Esc on the first page", three, kEsc, one, Ending::Esc},
      {"PgDn", three, kPgDn + kEsc, two, Ending::Esc},
      {"N", three, "N" + kEsc, two, Ending::Esc},
      {"n", three, "n" + kEsc, two, Ending::Esc},
      {"PgDn twice", three, kPgDn + kPgDn + kEsc, last, Ending::Esc},
      {"next page on the last page draws it again", three, kPgDn + kPgDn + "N" + kEsc, last, Ending::Esc},
      {"PgDn, PgUp", three, kPgDn + kPgUp + kEsc, one, Ending::Esc},
      {"PgUp from the last page", three, kPgDn + kPgDn + kPgUp + kEsc, two, Ending::Esc},
      {"p", three, kPgDn + "p" + kEsc, one, Ending::Esc},
      {"PgUp on the first page draws it again", three, kPgUp + "P" + kEsc, one, Ending::Esc},
      // Scan codes are not upper-cased: Down (80) is no P, Alt+F7 (110)
      // no n, Alt+F2 (105) no I (73, PgUp), Alt+F10 (113) no Q (81, PgDn).
      {"Down arrow changes nothing", three, kPgDn + kDown + kEsc, two, Ending::Esc},
      {"Alt+F2 changes nothing", three, kPgDn + kPgDn + kAltF2 + kEsc, last, Ending::Esc},
      {"Alt+F9 changes nothing", three, kPgDn + kPgDn + kAltF9 + kAltF9 + kEsc, last, Ending::Esc},
      {"Alt+F7 changes nothing", three, kAltF7 + kEsc, one, Ending::Esc},
      {"Alt+F10 changes nothing", three, kAltF10 + kAltF10 + kEsc, one, Ending::Esc},
      {"other keys are dropped, also letters that upper-case to scan codes", three,
       "\r 5xqiQI\x01" + kPgDn + kEsc, two, Ending::Esc},
      {"extended key outside the table at a .PA line: the page stays", three, kHome + kEsc, one, Ending::Esc},
      {"then PgDn shows the page behind the .PA line", three, kHome + kPgDn + kEsc, two, Ending::Esc},
      {"then PgUp draws the first page again", three, kHome + kPgUp + kEsc, one, Ending::Esc},
      {"extended key outside the table on the last page: the page stays", three, kPgDn + kPgDn + kHome + kEsc,
       last, Ending::Esc},
      {"next page before a closing .PA that is the last line ends",
       {"a", ".PA"},
       kPgDn,
       {"a"},
       Ending::Quiet},
      {"a first .PA line gives an empty first page", {".PA", "b"}, kEsc, {}, Ending::Esc},
      {"behind it the text", {".PA", "b"}, kPgDn + kEsc, {"b"}, Ending::Esc},
      {"next page on a last page that began at line 2 starts at line 1",
       {".PA", "b"},
       kPgDn + kPgDn + kEsc,
       {},
       Ending::Esc},
      {"two .PA lines give an empty page between", {"a", ".PA", ".PA", "b"}, kPgDn + kEsc, {}, Ending::Esc},
      {"behind the empty page", {"a", ".PA", ".PA", "b"}, kPgDn + kPgDn + kEsc, {"b"}, Ending::Esc},
      {"back to the empty page", {"a", ".PA", ".PA", "b"}, kPgDn + kPgDn + kPgUp + kEsc, {}, Ending::Esc},
      {"back over the empty page",
       {"a", ".PA", ".PA", "b"},
       kPgDn + kPgDn + kPgUp + kPgUp + kEsc,
       {"a"},
       Ending::Esc},
      {"a text without .PA is one page",
       {"x", "y"},
       "N" + kPgUp + kPgDn + "p" + kEsc,
       {"x", "y"},
       Ending::Esc},
      {"only .PA exactly breaks a page",
       {"a", ".pa", " .PA", ".PA ", "b"},
       kEsc,
       {"a", ".pa", " .PA", ".PA ", "b"},
       Ending::Esc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Show(c.lines, c.keys);
    ExpectPage(c.shown);
    switch (c.ending) {
      case Ending::Esc:
        EXPECT_EQ(platform::MemoryCursorColumn(), 1);
        EXPECT_EQ(platform::MemoryCursorRow(), 26);
        break;
      case Ending::Quiet:
        EXPECT_EQ(platform::MemoryCursorColumn(), 75);
        EXPECT_EQ(platform::MemoryCursorRow(), 25);
        break;
    }
    ExpectKeysLeft();
  }
}

// Every key outside the table, on a page that a ".PA" line ends and on the
// last page: nothing is drawn between it and the key behind it, and the page
// stays. Every scan code but PgUp's and PgDn's (and 3: the memory keyboard
// reads a 3 as Ctrl-C, and no key has scan code 3), every character code but
// N, P, Esc, the extended key's 0 and Ctrl-C.
TEST_F(HelpPagerTest, KeysOutsideTheTableDrawNothing) {
  const std::vector<std::string> three = {"one a", "one b", ".PA", "two", ".PA", "three"};
  struct Start {
    const char* name;
    std::string keys;
    std::vector<std::string> shown;
  };
  const Start starts[] = {
      {"first page, ended by .PA", "", {"one a", "one b"}},
      {"last page", kPgDn + kPgDn, {"three"}},
  };
  std::vector<std::string> offTable;
  for (int scan = 0; scan < 256; ++scan)
    if (scan != 0x49 && scan != 0x51 && scan != 3)
      offTable.push_back(std::string(1, '\0') + static_cast<char>(scan));
  for (int code = 1; code < 256; ++code)
    if (std::string_view("\x03\x1bNnPp").find(static_cast<char>(code)) == std::string_view::npos)
      offTable.push_back(std::string(1, static_cast<char>(code)));
  for (const Start& start : starts) {
    for (const std::string& key : offTable) {
      SCOPED_TRACE(std::string(start.name) + ", key " + std::to_string(static_cast<unsigned char>(key[0])) +
                   (key.size() > 1 ? " " + std::to_string(static_cast<unsigned char>(key[1])) : ""));
      Show(three, start.keys + key + kEsc);
      std::size_t sentinel = start.keys.size() + key.size();
      EXPECT_EQ(platform::MemoryDrawsBeforeKey(sentinel), platform::MemoryDrawsBeforeKey(start.keys.size()));
      ExpectPage(start.shown);
      ExpectKeysLeft();
    }
  }
}

// For no one at a terminal: every line in order behind the margin, ".PA"
// lines left out, character 2 left out without a change of intensity, the
// help file's acting codes still acting; no clearing, no prompt, no key.
TEST_F(HelpPagerTest, WholeTextForNoOne) {
  platform::UseMemoryConsole(30, std::string(1, static_cast<char>(kSentinel)));
  platform::WriteText("kept");
  platform::WriteLineEnd();
  const std::vector<std::string> lines = {"one", ".PA", "t\x02w\x02o", ".pa", ".PA", ".PA", "abc\rX", "last"};
  for (std::size_t index = 0; index < lines.size(); ++index) buffer[index + 1] = lines[index];
  WriteHelpText(buffer.data(), static_cast<std::int16_t>(lines.size() + 1));
  const std::vector<std::string> rows = {"kept",     "     one",  "     two", "     .pa",
                                         "X    abc", "     last", ""};
  for (std::size_t row = 0; row < rows.size(); ++row)
    EXPECT_EQ(platform::MemoryScreenRow(static_cast<int>(row) + 1), Padded(rows[row])) << "row " << row + 1;
  for (int column = 1; column <= 80; ++column)
    EXPECT_EQ(platform::MemoryScreenCell(column, 3).attribute, kNormal) << "column " << column;
  ExpectKeysLeft();
}

TEST_F(HelpPagerTest, PromptPiecesAndIntensities) {
  platform::UseMemoryConsole(30, "");
  ShowHelpPrompt();
  EXPECT_EQ(platform::MemoryScreenRow(25), PromptRow());
  struct Piece {
    int first;
    int last;
    std::uint8_t attribute;
  };
  const Piece pieces[] = {
      {1, 2, kNormal},    // not written
      {3, 8, kNormal},    // "Press "
      {9, 14, kHigh},     // "'PgDn'"
      {15, 29, kNormal},  // " for next page "
      {30, 35, kHigh},    // "'PgUp'"
      {36, 50, kNormal},  // " for previous, "
      {51, 55, kHigh},    // "'Esc'"
      {56, 80, kNormal},  // " to exit Help file." and the rest of the row
  };
  for (const Piece& piece : pieces) {
    for (int column = piece.first; column <= piece.last; ++column)
      EXPECT_EQ(platform::MemoryScreenCell(column, 25).attribute, piece.attribute) << "column " << column;
  }
  EXPECT_EQ(platform::MemoryScreenCell(74, 25).character, '.');
  EXPECT_EQ(platform::MemoryCursorColumn(), 75);
  EXPECT_EQ(platform::MemoryCursorRow(), 25);
}

TEST_F(HelpPagerTest, CharacterTwoSwitchesHighlightingAcrossLines) {
  const std::vector<std::string> lines = {
      "ab\x02"
      "cd\x02"
      "ef",
      "x\x02y", "zz", ".PA", "w\x02v"};
  Show(lines, kEsc);
  ExpectPage({"abcdef", "xy", "zz"});
  struct Cell {
    int column;
    int row;
    std::uint8_t attribute;
  };
  const Cell cells[] = {
      {1, 1, kNormal},
      {5, 1, kNormal},
      {6, 1, kNormal},
      {7, 1, kNormal},
      {8, 1, kHigh},
      {9, 1, kHigh},
      {10, 1, kNormal},
      {11, 1, kNormal},
      {6, 2, kNormal},
      {7, 2, kHigh},
      // The highlight runs on into the next line, margin included.
      {1, 3, kHigh},
      {5, 3, kHigh},
      {6, 3, kHigh},
      {7, 3, kHigh},
  };
  for (const Cell& cell : cells)
    EXPECT_EQ(platform::MemoryScreenCell(cell.column, cell.row).attribute, cell.attribute)
        << "column " << cell.column << ", row " << cell.row;
  ExpectKeysLeft();

  // The next page starts in normal intensity with the highlight off, so its
  // first character 2 turns it on, whatever the display shown before left
  // behind (a page with one character 2 in between).
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    Show(lines, kPgDn + kEsc);
    ExpectPage({"wv"});
    for (int column = 1; column <= 6; ++column)
      EXPECT_EQ(platform::MemoryScreenCell(column, 1).attribute, kNormal) << "column " << column;
    EXPECT_EQ(platform::MemoryScreenCell(7, 1).attribute, kHigh);
    ExpectKeysLeft();
    Show({"\x02"}, kEsc);
    ExpectKeysLeft();
  }
}

TEST_F(HelpPagerTest, LongLinesWrapAtTheLastColumn) {
  const std::string line75(75, 'a');
  const std::string line76 = std::string(75, 'b') + "c";
  Show({line75, "next", line76, "last"}, kEsc);
  // A line of 75 fills its row, so the line end behind it leaves an empty
  // row; a longer line goes on at column 1 of the next row.
  const std::string rows[] = {"     " + line75, "", "     next", "     " + line76.substr(0, 75), "c",
                              "     last",      ""};
  for (int row = 1; row <= 7; ++row)
    EXPECT_EQ(platform::MemoryScreenRow(row), Padded(rows[row - 1])) << "row " << row;
  EXPECT_EQ(platform::MemoryScreenRow(25), PromptRow());
  ExpectKeysLeft();
}

TEST_F(HelpPagerTest, LongPageScrollsBeforeThePrompt) {
  std::vector<std::string> lines;
  for (int line = 1; line <= 30; ++line) lines.push_back("line " + std::to_string(line));
  // A closing ".PA" as the last line: PgDn ends the display without a line end.
  std::vector<std::string> text = lines;
  text.push_back(".PA");
  Show(text, kPgDn, 25);
  std::vector<std::string> shown(lines.begin() + 6, lines.end());
  ExpectPage(shown);
  ExpectKeysLeft();
}

TEST_F(HelpPagerTest, EscScrollsA25RowScreen) {
  Show({"only"}, kEsc, 25);
  EXPECT_EQ(platform::MemoryScreenRow(1), Padded(""));
  EXPECT_EQ(platform::MemoryScreenRow(24), PromptRow());
  EXPECT_EQ(platform::MemoryScreenRow(25), Padded(""));
  EXPECT_EQ(platform::MemoryCursorColumn(), 1);
  EXPECT_EQ(platform::MemoryCursorRow(), 25);
  ExpectKeysLeft();
}

TEST_F(HelpPagerTest, EmptyTextOnlySetsTheColour) {
  platform::UseMemoryConsole(30, std::string(1, static_cast<char>(kSentinel)));
  platform::WriteText("kept");
  ShowHelpPages(buffer.data(), 1);
  EXPECT_EQ(platform::MemoryScreenRow(1), Padded("kept"));
  EXPECT_EQ(platform::MemoryScreenRow(25), Padded(""));
  platform::WriteText("!");
  EXPECT_EQ(platform::MemoryScreenCell(5, 1).attribute, 0x0F);
  ExpectKeysLeft();
}

}  // namespace
