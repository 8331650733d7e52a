// SPDX-License-Identifier: MIT
// The help page display: pages of the loaded help text on the console, with
// margin and highlighting, the key prompt on row 25, and the page keys.
#include "help/pager.h"

#include <cassert>
#include <string_view>

#include "nls/case_tables.h"
#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/keyboard.h"

namespace {

constexpr std::string_view kMargin = "     ";
constexpr std::string_view kPageBreak = ".PA";
constexpr char kHighlightSwitch = 2;
constexpr int kPromptColumn = 3;
constexpr int kPromptRow = 25;
constexpr int kBrightWhite = 15;

constexpr std::uint8_t kExtendedKey = 0;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kLetterN = 'N';
constexpr std::uint8_t kLetterP = 'P';
constexpr std::uint8_t kPageUpScan = 73;
constexpr std::uint8_t kPageDownScan = 81;

// None: a key outside the table, dropped without a redraw.
enum class KeyAction { PreviousPage, NextPage, Leave, None };

// Where the display stands: lines 1 up to endIndex - 1 are the text.
struct PageState {
  const HelpLine* lines = nullptr;
  std::int16_t endIndex = 1;
  std::int16_t current = 1;  // the next line to draw, or where drawing stopped
  std::int16_t anchor = 1;   // the line before the page's first line, at least 1
  std::int16_t first = 1;    // the page's first line, to draw it again
  bool highlight = false;
};
constinit PageState page{};

bool IsPageBreak(std::int16_t index) { return page.lines[index] == kPageBreak; }

void SetIntensity(bool high) {
  if (high) {
    platform::ConsoleHighIntensity();
    return;
  }
  platform::ConsoleNormalIntensity();
}

void ToggleHighlight() {
  page.highlight = !page.highlight;
  SetIntensity(page.highlight);
}

// One character at a time: the attribute may change between any two. The
// help file's characters may act on the screen (a bell, a step back), as
// the file's author wrote them. Without highlighting the switches are only
// left out.
void DrawLine(const HelpLine& line, bool highlighting) {
  platform::WriteText(kMargin);
  for (int position = 1; position <= line.Length(); ++position) {
    char character = line.At(position);
    if (character == kHighlightSwitch) {
      if (highlighting) ToggleHighlight();
      continue;
    }
    platform::ConsoleWriteActingChar(static_cast<std::uint8_t>(character));
  }
  platform::WriteLineEnd();
}

void DrawPage() {
  page.first = page.current;
  page.anchor = page.current - 1 < 1 ? std::int16_t{1} : static_cast<std::int16_t>(page.current - 1);
  platform::ConsoleClearScreen();
  page.highlight = false;
  platform::ConsoleNormalIntensity();
  while (page.current < page.endIndex && !IsPageBreak(page.current)) {
    DrawLine(page.lines[page.current], true);
    ++page.current;
  }
}

// The page on screen again, with its prompt: the terminal was continued or
// resized while a key was awaited.
void RedrawPage() {
  page.current = page.first;
  DrawPage();
  ShowHelpPrompt();
}

// A character key, through the upper-casing: N, P and Esc.
KeyAction ActionForCharacter(std::uint8_t code) {
  switch (UpperChar(code)) {
    case kLetterN: return KeyAction::NextPage;
    case kLetterP: return KeyAction::PreviousPage;
    case kEscape: return KeyAction::Leave;
  }
  return KeyAction::None;
}

// An extended key by its scan code as it is: only PgUp and PgDn. Upper-cased
// like a character, Down (80) would be P and Alt+F7 (110) n.
KeyAction ActionForScanCode(std::uint8_t scanCode) {
  switch (scanCode) {
    case kPageUpScan: return KeyAction::PreviousPage;
    case kPageDownScan: return KeyAction::NextPage;
  }
  return KeyAction::None;
}

// Keys outside the table, extended ones included, are dropped: the page
// stays as it is drawn.
KeyAction ReadPageKey() {
  for (;;) {
    std::uint8_t code = platform::ConsoleReadKey();
    KeyAction action =
        code == kExtendedKey ? ActionForScanCode(platform::ConsoleReadKey()) : ActionForCharacter(code);
    if (action != KeyAction::None) return action;
  }
}

void TurnBack() {
  do {
    --page.anchor;
  } while (page.anchor >= 1 && !IsPageBreak(page.anchor));
  page.current = static_cast<std::int16_t>(page.anchor + 1);
}

// On the last page: draw it again, from line 1 when it began at line 1 or 2.
void TurnForward() {
  if (page.current == page.endIndex) {
    page.current = page.anchor == 1 ? std::int16_t{1} : static_cast<std::int16_t>(page.anchor + 1);
    return;
  }
  ++page.current;
}

void Act(KeyAction action) {
  switch (action) {
    case KeyAction::PreviousPage: TurnBack(); return;
    case KeyAction::NextPage: TurnForward(); return;
    case KeyAction::Leave:
      page.current = page.endIndex;
      platform::WriteLineEnd();
      return;
    case KeyAction::None: return;
  }
}

void WritePiece(bool high, std::string_view text) {
  SetIntensity(high);
  platform::WriteText(text);
}

}  // namespace

void ShowHelpPages(const HelpLine buffer[kHelpSlots], std::int16_t endIndex) {
  assert(endIndex >= 1 && endIndex <= kHelpSlots && "end index from 1 to 201");
  page.lines = buffer;
  page.endIndex = endIndex;
  page.current = 1;
  platform::ConsoleTextColor(kBrightWhite);
  platform::UseRedraw(RedrawPage);
  while (page.current < page.endIndex) {
    DrawPage();
    ShowHelpPrompt();
    Act(ReadPageKey());
  }
  platform::UseRedraw(nullptr);
}

void WriteHelpText(const HelpLine buffer[kHelpSlots], std::int16_t endIndex) {
  assert(endIndex >= 1 && endIndex <= kHelpSlots && "end index from 1 to 201");
  page.lines = buffer;
  for (std::int16_t index = 1; index < endIndex; ++index) {
    if (!IsPageBreak(index)) DrawLine(buffer[index], false);
  }
}

void ShowHelpPrompt() {
  platform::ConsoleGotoXY(kPromptColumn, kPromptRow);
  WritePiece(false, "Press ");
  WritePiece(true, "'PgDn'");
  WritePiece(false, " for next page ");
  WritePiece(true, "'PgUp'");
  WritePiece(false, " for previous, ");
  WritePiece(true, "'Esc'");
  WritePiece(false, " to exit Help file.");
}
