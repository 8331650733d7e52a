// SPDX-License-Identifier: MIT
// The PC text console on the host (its rules: platform/console/console.h): the
// console's operations over a screen (platform/console/console_screen.h), and the
// host's screen behind them, a terminal or a stream.
//
// Text is gathered in a buffer and written at line ends, whole texts, key
// reads and the restore. Everything that runs from a signal handler
// (ConsoleRestore) uses only write(2) and tcsetattr.
#include "platform/console/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstring>

#include "platform/base/system_calls.h"
#include "platform/console/character_rules.h"
#include "platform/console/console_screen.h"
#include "platform/console/keyboard.h"
#include "platform/console/program.h"
#include "platform/files/files.h"

namespace platform {
namespace {

constexpr int kColumns = 80;
constexpr int kDefaultRows = 25;
constexpr std::size_t kOutputCapacity = 1024;
constexpr std::uint8_t kStartAttribute = 0x07;
constexpr std::uint8_t kIntensityBit = 0x08;
constexpr std::uint8_t kCtrlC = 3;
// ESC [ and the final byte around at most two numbers of five digits.
constexpr std::size_t kSequenceCapacity = 2 + 5 + 1 + 5 + 1;
static_assert(kSequenceCapacity <= kOutputCapacity && sizeof(CellText::bytes) <= kOutputCapacity,
              "a sequence and a cell each fit the console's buffer whole");

enum class Host { Stream, Terminal };

// The host screen's table, defined below its functions.
extern const ConsoleScreen kHostScreen;

struct Console {
  // Every screen's: where the operations go, the attribute of the text, and
  // the scan code an extended key gives on the next read.
  const ConsoleScreen* screen = &kHostScreen;
  std::uint8_t attribute = kStartAttribute;
  bool scanCodeWaiting = false;
  std::uint8_t waitingScanCode = 0;

  // The host screen.
  Host host = Host::Stream;
  int output = kStandardError;
  int column = 1;

  // The foreground the terminal shows; its own default counts as colour 7.
  int shownForeground = 7;
  bool attributesChanged = false;

  // Text for the host: filled by the writes, flushed at line ends, whole
  // texts, key reads and the restore.
  char pending[kOutputCapacity] = {};
  std::size_t pendingLength = 0;

  // The locale's character rules, and a UTF-8 sequence being gathered from
  // single-byte writes.
  bool rulesChosen = false;
  CharacterRules rules;
  PartialSequence partial;
};

constinit Console console;

// --- Host output ------------------------------------------------------

void FlushPending() {
  if (console.pendingLength == 0) return;
  std::size_t length = console.pendingLength;
  console.pendingLength = 0;
  // A console that refuses the text (a closed terminal) loses it: there is
  // nowhere else to report to.
  WriteFile(FileHandle{console.output, true}, console.pending, length);
}

void Emit(const char* bytes, std::size_t length) {
  assert(length <= kOutputCapacity && "one piece of console output fits the buffer");
  if (console.pendingLength + length > kOutputCapacity) FlushPending();
  std::memcpy(console.pending + console.pendingLength, bytes, length);
  console.pendingLength += length;
}

void Emit(const char* text) { Emit(text, std::strlen(text)); }

// The decimal digits of a number (a row, a column, a colour) at at.
char* PutDigits(char* at, char* end, int number) {
  std::to_chars_result put = std::to_chars(at, end, number);
  assert(put.ec == std::errc() && "the number fits the sequence");
  return put.ptr;
}

// ESC [ number final.
void EmitSequence(int number, char final) {
  char text[kSequenceCapacity] = {'\x1b', '['};
  char* end = text + sizeof text;
  char* at = PutDigits(text + 2, end - 1, number);
  *at++ = final;
  Emit(text, static_cast<std::size_t>(at - text));
}

// ESC [ row ; column H.
void EmitCursorPosition(int column, int row) {
  char text[kSequenceCapacity] = {'\x1b', '['};
  char* end = text + sizeof text;
  char* at = PutDigits(text + 2, end - 1, row);
  *at++ = ';';
  at = PutDigits(at, end - 1, column);
  *at++ = 'H';
  Emit(text, static_cast<std::size_t>(at - text));
}

// --- The host screen ------------------------------------------------------

void LineEnd() {
  console.column = 1;
  Emit("\r\n", 2);
}

// After a cell in the last column the cursor moves on at once; a stream has
// no line ends of the layer's own.
void AdvanceColumn() {
  if (console.column < kColumns) {
    ++console.column;
    return;
  }
  if (console.host == Host::Stream) {
    console.column = 1;
    return;
  }
  LineEnd();
}

// The terminal shows the attribute's foreground before the next cell.
void ShowForeground(std::uint8_t attribute) {
  int foreground = attribute & 0x0F;
  if (console.host != Host::Terminal || foreground == console.shownForeground) return;
  // PC colour order (blue first) to ANSI order (red first).
  constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int base = foreground < 8 ? 30 : 90;
  EmitSequence(base + kAnsiColour[foreground & 7], 'm');
  console.shownForeground = foreground;
  console.attributesChanged = true;
}

void PutCells(const MappedByte& mapped, std::uint8_t attribute) {
  for (std::uint8_t index = 0; index < mapped.count; ++index) {
    const CellText& cell = mapped.cells[index];
    ShowForeground(attribute);
    Emit(cell.bytes, cell.length);
    AdvanceColumn();
  }
}

// Codes 7, 8, 10 and 13 act. In a stream a bell and a step back have
// nothing to act on and write nothing; CR and LF are written as they are.
void ActOnHostCode(std::uint8_t code) {
  bool stream = console.host == Host::Stream;
  switch (code) {
    case 7:
      if (!stream) Emit("\a", 1);
      return;
    case 8:
      if (!stream && console.column > 1) {
        --console.column;
        Emit("\b", 1);
      }
      return;
    case 10:
      Emit("\n", 1);
      // The terminal may take a line feed as a line end: keep the column.
      if (!stream && console.column > 1) EmitSequence(console.column, 'G');
      return;
    case 13:
      Emit("\r", 1);
      console.column = 1;
      return;
    default: assert(false && "only codes 7, 8, 10 and 13 act");
  }
}

void HostPut(std::uint8_t code, std::uint8_t attribute, bool mayAct) {
  if (!console.rulesChosen) {
    console.rules = LocaleCharacterRules();
    console.rulesChosen = true;
  }
  MappedByte mapped = MapByte(console.rules, console.partial, code, mayAct);
  PutCells(mapped, attribute);
  if (mapped.acts) ActOnHostCode(code);
}

// The bytes of a sequence that did not complete show as glyphs.
void HostEndText(std::uint8_t attribute) {
  PutCells(BreakSequence(console.rules, console.partial), attribute);
}

void HostLineEnd(std::uint8_t) {
  LineEnd();
  FlushPending();
}

// A host text's line end, LF alone: a terminal's output processing adds
// the CR.
void HostTextLineEnd(std::uint8_t) {
  console.column = 1;
  Emit("\n", 1);
  FlushPending();
}

void HostClear(std::uint8_t) {
  console.column = 1;
  if (console.host != Host::Terminal) return;
  Emit("\x1b[H\x1b[2J");
  FlushPending();
}

void HostMoveCursor(int column, int row) {
  console.column = column;
  if (console.host != Host::Terminal) return;
  EmitCursorPosition(column, row);
  FlushPending();
}

// The terminal's rows as they are now (it may have been resized), or 25.
int HostRows() {
  if (console.host != Host::Terminal) return kDefaultRows;
  winsize size{};
  if (sys::DeviceControl(console.output, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return kDefaultRows;
  return size.ws_row;
}

bool HostForAPerson() { return console.host == Host::Terminal && KeyboardIsTerminal(); }

DecodedKey HostReadKey() {
  FlushPending();
  return ReadKeyboardKey();
}

void HostRestore() {
  if (console.attributesChanged) {
    Emit("\x1b[0m");
    console.attributesChanged = false;
    console.shownForeground = 7;
  }
  FlushPending();
  RestoreKeyboard();
}

const ConsoleScreen kHostScreen = {
    .put = HostPut,
    .flush = FlushPending,
    .endText = HostEndText,
    .lineEnd = HostLineEnd,
    .hostLineEnd = HostTextLineEnd,
    .clear = HostClear,
    .moveCursor = HostMoveCursor,
    .rows = HostRows,
    .forAPerson = HostForAPerson,
    .readKey = HostReadKey,
    .restore = HostRestore,
};

// A host text's line end, as the screen ends it.
void ConsoleHostLineEnd() {
  console.screen->endText(console.attribute);
  console.screen->hostLineEnd(console.attribute);
}

// The console's part in the program's ends.
constexpr ConsoleEnd kConsoleEnd = {.write = ConsoleWrite,
                                    .lineEnd = ConsoleLineEnd,
                                    .hostLineEnd = ConsoleHostLineEnd,
                                    .restore = ConsoleRestore};

void Install(const ConsoleScreen* screen) {
  console.screen = screen;
  console.attribute = kStartAttribute;
  console.scanCodeWaiting = false;
  AtProgramEnd(kConsoleEnd);
}

// Every operation other than a write ends a text in progress.
void EndText() { console.screen->endText(console.attribute); }

}  // namespace

void UseConsoleScreen(const ConsoleScreen* screen) {
  assert(screen != nullptr && "a screen to install");
  Install(screen);
}

void UseTerminalConsole(int outputDescriptor, int keyboardDescriptor) {
  console.output = outputDescriptor;
  console.host = sys::IsTerminal(outputDescriptor) ? Host::Terminal : Host::Stream;
  console.column = 1;
  console.shownForeground = 7;
  console.attributesChanged = false;
  console.pendingLength = 0;
  // The rules are taken from the locale at the first character shown: a
  // dump that shows nothing on the console never builds them.
  console.rulesChosen = false;
  console.partial = PartialSequence{};
  UseKeyboard(keyboardDescriptor);
  Install(&kHostScreen);
}

void ConsoleStart() { UseTerminalConsole(kStandardError, kControllingTerminal); }

void ConsoleRestore() {
  EndText();
  console.screen->restore();
}

void ConsoleWrite(std::string_view text) {
  for (char character : text)
    console.screen->put(static_cast<std::uint8_t>(character), console.attribute, false);
  console.screen->flush();
}

void ConsoleWriteChar(std::uint8_t code) { console.screen->put(code, console.attribute, false); }

void ConsoleWriteActingChar(std::uint8_t code) { console.screen->put(code, console.attribute, true); }

void ConsoleLineEnd() {
  EndText();
  console.screen->lineEnd(console.attribute);
}

void ConsoleClearScreen() {
  EndText();
  console.screen->clear(console.attribute);
}

void ConsoleGotoXY(int column, int row) {
  EndText();
  if (column < 1 || column > kColumns || row < 1 || row > console.screen->rows()) return;
  console.screen->moveCursor(column, row);
}

int ConsoleColumns() { return kColumns; }

int ConsoleRows() { return console.screen->rows(); }

bool ConsoleForAPerson() { return console.screen->forAPerson(); }

void ConsoleTextColor(int color) {
  EndText();
  console.attribute = static_cast<std::uint8_t>((console.attribute & 0x70) | (color & 0x0F));
}

void ConsoleNormalIntensity() {
  EndText();
  console.attribute = static_cast<std::uint8_t>(console.attribute & ~kIntensityBit);
}

void ConsoleHighIntensity() {
  EndText();
  console.attribute = static_cast<std::uint8_t>(console.attribute | kIntensityBit);
}

std::uint8_t ConsoleReadKey() {
  if (console.scanCodeWaiting) {
    console.scanCodeWaiting = false;
    return console.waitingScanCode;
  }
  EndText();
  DecodedKey key = console.screen->readKey();
  switch (key.kind) {
    case KeyKind::NoInput: EndProgram(0);
    case KeyKind::Character:
      if (key.code == kCtrlC) CtrlBreak();
      return key.code;
    case KeyKind::Extended:
      console.scanCodeWaiting = true;
      console.waitingScanCode = key.code;
      return 0;
    case KeyKind::Dropped: break;
  }
  assert(false && "dropped bytes are never a key");
  return 0;
}

}  // namespace platform
