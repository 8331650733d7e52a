// The help page display: pages of the loaded help text on the console, with
// margin and highlighting, the key prompt on row 25, and the page keys.
#include "help/pager.h"

#include <cassert>
#include <string_view>

#include "nls/case_tables.h"
#include "platform/channel.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace {

constexpr std::string_view kMargin = "     ";
constexpr std::string_view kPageBreak = ".PA";
constexpr char kHighlightSwitch = 2;
constexpr int kPromptColumn = 3;
constexpr int kPromptRow = 25;
constexpr int kBrightWhite = 15;

constexpr std::uint8_t kExtendedKey = 0;
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kLetterN = 78;
constexpr std::uint8_t kLetterP = 80;
constexpr std::uint8_t kPageUpScan = 73;
constexpr std::uint8_t kPageDownScan = 81;

enum class KeyAction { PreviousPage, NextPage, Leave, Stay };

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

// One character at a time: the attribute may change between any two.
void DrawLine(const HelpLine& line) {
  platform::WriteText(kMargin);
  for (int position = 1; position <= line.Length(); ++position) {
    char character = line.At(position);
    if (character == kHighlightSwitch) {
      ToggleHighlight();
      continue;
    }
    platform::WriteChar(character);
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
    DrawLine(page.lines[page.current]);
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

bool IsAccepted(std::uint8_t code) {
  std::uint8_t upper = UpperChar(code);
  return upper == kExtendedKey || upper == kEscape || upper == kLetterN || upper == kLetterP;
}

// The accepted key as read; an extended key gives its scan code instead.
std::uint8_t ReadPageKey() {
  std::uint8_t code = platform::ConsoleReadKey();
  while (!IsAccepted(code)) code = platform::ConsoleReadKey();
  if (code == kExtendedKey) code = platform::ConsoleReadKey();
  return code;
}

// Scan codes go through the upper-casing like characters: Alt+F9 (112)
// turns back like P, Alt+F7 (110) forward like N.
KeyAction ActionFor(std::uint8_t code) {
  switch (UpperChar(code)) {
    case kPageUpScan:
    case kLetterP:  // also the Down arrow's scan code
      return KeyAction::PreviousPage;
    case kLetterN:
    case kPageDownScan:
      return KeyAction::NextPage;
    case kEscape:
      return KeyAction::Leave;
  }
  return KeyAction::Stay;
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
    case KeyAction::PreviousPage:
      TurnBack();
      return;
    case KeyAction::NextPage:
      TurnForward();
      return;
    case KeyAction::Leave:
      page.current = page.endIndex;
      platform::WriteLineEnd();
      return;
    case KeyAction::Stay:
      return;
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
    Act(ActionFor(ReadPageKey()));
  }
  platform::UseRedraw(nullptr);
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
