// The PC text console on the host: three backends behind one set of
// operations.
//
// - Terminal: standard error is a terminal. The layer keeps its own cursor,
//   writes its own line end after column 80, acts on codes 7, 8, 10 and 13,
//   writes every other control code as its code page 437 glyph and sends ANSI
//   sequences for clearing, cursor moves and the foreground colour.
// - Stream: standard error is a pipe or a file. The text alone, control codes
//   as glyphs, CR and LF as they are, nothing of the layer's own.
// - Memory: a screen of cells and a scripted keyboard, for tests.
//
// Keys are read one byte at a time, in raw mode while a key is awaited, and
// decoded by the key decoder. Everything that runs from a signal handler
// (ConsoleRestore) uses only write(2) and tcsetattr.
#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/code_page_437.h"
#include "platform/files.h"
#include "platform/key_decoder.h"
#include "platform/program.h"

namespace platform {
namespace {

constexpr int kColumns = 80;
constexpr int kDefaultRows = 25;
constexpr int kMemoryRowsLimit = 100;
constexpr std::size_t kKeyScriptCapacity = 8192;
constexpr std::size_t kOutputCapacity = 1024;
constexpr int kEscapeWaitMilliseconds = 50;
constexpr int kNoDescriptor = -1;
constexpr std::uint8_t kStartAttribute = 0x07;
constexpr std::uint8_t kIntensityBit = 0x08;
constexpr std::uint8_t kCtrlC = 3;

enum class Backend { Stream, Terminal, Memory };

// The bytes that show one cell: a glyph or a character of the locale.
struct CellText {
  char bytes[4];
  std::uint8_t length;
};

struct Console {
  Backend backend = Backend::Stream;
  int output = STDERR_FILENO;
  // The rows last known (CursorDown, which a signal handler may reach,
  // asks no one).
  int rows = kDefaultRows;
  int column = 1;
  int row = 1;
  std::uint8_t attribute = kStartAttribute;

  // The foreground the terminal shows; its own default counts as colour 7.
  int shownForeground = 7;
  bool attributesChanged = false;

  // Text for the host: filled by the writes, flushed at line ends, whole
  // texts, key reads and the restore.
  char pending[kOutputCapacity] = {};
  std::size_t pendingLength = 0;

  // A UTF-8 sequence being gathered from single-byte writes.
  std::uint8_t sequence[4] = {};
  int sequenceLength = 0;
  int sequenceExpected = 0;

  // The locale's way of showing each code as one cell.
  bool glyphsChosen = false;
  bool utf8 = false;
  CellText cells[256] = {};

  // The keyboard: opened at the first key read unless a descriptor was given.
  int keyboard = kNoDescriptor;
  bool rawMode = false;
  termios savedModes = {};
  bool scanCodeWaiting = false;
  std::uint8_t waitingScanCode = 0;

  // The memory backend.
  std::uint8_t characters[kMemoryRowsLimit][kColumns] = {};
  std::uint8_t attributes[kMemoryRowsLimit][kColumns] = {};
  char keys[kKeyScriptCapacity] = {};
  std::size_t keyCount = 0;
  std::size_t nextKey = 0;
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

// The decimal digits of a number (0 to 9999) at text; gives their count.
std::size_t PutDigits(int number, char* text) {
  char digits[4];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0 && count < sizeof digits);
  for (std::size_t index = 0; index < count; ++index) text[index] = digits[count - 1 - index];
  return count;
}

// ESC [ number final.
void EmitSequence(int number, char final) {
  char text[8] = {'\x1b', '['};
  std::size_t length = 2;
  length += PutDigits(number, text + length);
  text[length++] = final;
  Emit(text, length);
}

// ESC [ row ; column H.
void EmitCursorPosition(int column, int row) {
  char text[16] = {'\x1b', '['};
  std::size_t length = 2;
  length += PutDigits(row, text + length);
  text[length++] = ';';
  length += PutDigits(column, text + length);
  text[length++] = 'H';
  Emit(text, length);
}

// --- Glyphs and the locale --------------------------------------------

std::uint8_t EncodeUtf8(char32_t character, char* bytes) {
  if (character < 0x80) {
    bytes[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (character >> 6));
    bytes[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  bytes[0] = static_cast<char>(0xE0 | (character >> 12));
  bytes[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | (character & 0x3F));
  return 3;
}

CellText Question() { return {{'?'}, 1}; }

CellText AsItIs(std::uint8_t code) { return {{static_cast<char>(code)}, 1}; }

bool PrintableInLocale(std::uint8_t byte) {
  wint_t character = btowc(byte);
  return character != WEOF && iswprint(character);
}

// A glyph in a single-byte character set: its one byte there, or "?".
CellText SingleByteGlyph(std::uint8_t code) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t length = wcrtomb(bytes, static_cast<wchar_t>(CodePage437Glyph(code)), &state);
  if (length != 1 || !PrintableInLocale(static_cast<std::uint8_t>(bytes[0]))) return Question();
  return AsItIs(static_cast<std::uint8_t>(bytes[0]));
}

// A byte 128..255 in a single-byte locale is written as it is, unless the
// character set makes it a control (C1 codes would act on the terminal).
CellText SingleByteHighByte(std::uint8_t code) {
  wint_t character = btowc(code);
  if (character == WEOF) return code >= 0xA0 ? AsItIs(code) : Question();
  return iswprint(character) ? AsItIs(code) : Question();
}

CellText Utf8Glyph(std::uint8_t code) {
  CellText cell{};
  cell.length = EncodeUtf8(CodePage437Glyph(code), cell.bytes);
  return cell;
}

// cells[code]: how a code shows when it is not part of a UTF-8 sequence.
void ChooseGlyphs() {
  const char* codeset = nl_langinfo(CODESET);
  console.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  for (int code = 0; code < 256; ++code) {
    auto byte = static_cast<std::uint8_t>(code);
    bool control = code < 32 || code == 127;
    if (code == 0) {
      console.cells[code] = AsItIs(' ');
    } else if (console.utf8) {
      console.cells[code] = (control || code >= 128) ? Utf8Glyph(byte) : AsItIs(byte);
    } else if (control) {
      console.cells[code] = SingleByteGlyph(byte);
    } else {
      console.cells[code] = code >= 128 ? SingleByteHighByte(byte) : AsItIs(byte);
    }
  }
  console.glyphsChosen = true;
}

// --- The cursor and the screen ------------------------------------------

// The screen's rows: the memory screen's, the terminal's as it is now (it
// may have been resized), or 25.
int QueryRows() {
  switch (console.backend) {
    case Backend::Memory: return console.rows;
    case Backend::Terminal: {
      winsize size{};
      if (ioctl(console.output, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return kDefaultRows;
      console.rows = size.ws_row;
      return console.rows;
    }
    case Backend::Stream: return kDefaultRows;
  }
  return kDefaultRows;
}

void BlankMemoryRow(int row) {
  std::memset(console.characters[row - 1], ' ', kColumns);
  std::memset(console.attributes[row - 1], console.attribute, kColumns);
}

void ScrollMemoryScreen() {
  for (int row = 1; row < console.rows; ++row) {
    std::memcpy(console.characters[row - 1], console.characters[row], kColumns);
    std::memcpy(console.attributes[row - 1], console.attributes[row], kColumns);
  }
  BlankMemoryRow(console.rows);
}

// One row down, the screen scrolling below the bottom row. The terminal
// scrolls by itself when it gets the line feed.
void CursorDown() {
  if (console.row < console.rows) {
    ++console.row;
    return;
  }
  console.row = console.rows;
  if (console.backend == Backend::Memory) ScrollMemoryScreen();
}

void LineEnd() {
  console.column = 1;
  CursorDown();
  if (console.backend != Backend::Memory) Emit("\r\n", 2);
}

// After a cell in the last column the cursor moves on at once.
void AdvanceColumn() {
  if (console.column < kColumns) {
    ++console.column;
    return;
  }
  if (console.backend == Backend::Stream) {
    console.column = 1;
    return;
  }
  LineEnd();
}

// The terminal shows the attribute's foreground before the next cell.
void ShowForeground() {
  int foreground = console.attribute & 0x0F;
  if (console.backend != Backend::Terminal || foreground == console.shownForeground) return;
  // PC colour order (blue first) to ANSI order (red first).
  constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int base = foreground < 8 ? 30 : 90;
  EmitSequence(base + kAnsiColour[foreground & 7], 'm');
  console.shownForeground = foreground;
  console.attributesChanged = true;
}

void PutHostCell(const char* bytes, std::size_t length) {
  ShowForeground();
  Emit(bytes, length);
  AdvanceColumn();
}

void PutMemoryCell(std::uint8_t code) {
  console.characters[console.row - 1][console.column - 1] = code;
  console.attributes[console.row - 1][console.column - 1] = console.attribute;
  AdvanceColumn();
}

// --- UTF-8 sequences written byte by byte -------------------------------

int Utf8LengthOfLead(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

bool ContinuesSequence(std::uint8_t byte) {
  if (console.sequenceLength == 1) {
    switch (console.sequence[0]) {
      case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
      case 0xED: return byte >= 0x80 && byte <= 0x9F;
      case 0xF0: return byte >= 0x90 && byte <= 0xBF;
      case 0xF4: return byte >= 0x80 && byte <= 0x8F;
      default: break;
    }
  }
  return byte >= 0x80 && byte <= 0xBF;
}

char32_t DecodeSequence() {
  int length = console.sequenceLength;
  char32_t character = console.sequence[0] & (0x7F >> length);
  for (int index = 1; index < length; ++index) character = (character << 6) | (console.sequence[index] & 0x3F);
  return character;
}

// A complete sequence is one cell, written as it is. C1 controls, and
// characters that do not take exactly one cell (wide, combining, format
// characters), would put the terminal out of step with the layer's cursor:
// they show as "?".
void PutSequence() {
  char32_t character = DecodeSequence();
  int length = console.sequenceLength;
  console.sequenceLength = 0;
  bool oneCell = character >= 0xA0 && wcwidth(static_cast<wchar_t>(character)) == 1;
  if (!oneCell) {
    PutHostCell("?", 1);
    return;
  }
  PutHostCell(reinterpret_cast<const char*>(console.sequence), static_cast<std::size_t>(length));
}

// The bytes of a sequence that did not complete show as glyphs.
void BreakSequence() {
  int length = console.sequenceLength;
  console.sequenceLength = 0;
  for (int index = 0; index < length; ++index) {
    const CellText& cell = console.cells[console.sequence[index]];
    PutHostCell(cell.bytes, cell.length);
  }
}

// --- Writing one code ---------------------------------------------------

void PutMemoryCode(std::uint8_t code) {
  switch (code) {
    case 7: return;
    case 8:
      if (console.column > 1) --console.column;
      return;
    case 10: CursorDown(); return;
    case 13: console.column = 1; return;
    default: PutMemoryCell(code); return;
  }
}

// Codes 7, 8, 10 and 13 act. In a stream a bell and a step back have
// nothing to act on and write nothing; CR and LF are written as they are.
bool ActOnHostCode(std::uint8_t code) {
  bool stream = console.backend == Backend::Stream;
  switch (code) {
    case 7:
      if (!stream) Emit("\a", 1);
      return true;
    case 8:
      if (!stream && console.column > 1) {
        --console.column;
        Emit("\b", 1);
      }
      return true;
    case 10:
      Emit("\n", 1);
      if (stream) return true;
      CursorDown();
      // The terminal may take a line feed as a line end: keep the column.
      if (console.column > 1) EmitSequence(console.column, 'G');
      return true;
    case 13:
      Emit("\r", 1);
      console.column = 1;
      return true;
    default: return false;
  }
}

void PutHostCode(std::uint8_t code) {
  if (!console.glyphsChosen) ChooseGlyphs();
  if (console.sequenceLength > 0) {
    if (ContinuesSequence(code)) {
      console.sequence[console.sequenceLength++] = code;
      if (console.sequenceLength == console.sequenceExpected) PutSequence();
      return;
    }
    BreakSequence();
  }
  if (console.utf8 && Utf8LengthOfLead(code) > 0) {
    console.sequence[0] = code;
    console.sequenceLength = 1;
    console.sequenceExpected = Utf8LengthOfLead(code);
    return;
  }
  if (ActOnHostCode(code)) return;
  const CellText& cell = console.cells[code];
  PutHostCell(cell.bytes, cell.length);
}

void PutCode(std::uint8_t code) {
  if (console.backend == Backend::Memory) {
    PutMemoryCode(code);
    return;
  }
  PutHostCode(code);
}

// Every operation other than a write ends a sequence in progress.
void EndSequence() {
  if (console.sequenceLength > 0) BreakSequence();
}

// --- The keyboard -------------------------------------------------------

void ChooseKeyboard() {
  if (console.keyboard != kNoDescriptor) return;
  int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  console.keyboard = terminal >= 0 ? terminal : STDIN_FILENO;
}

void EnterRawMode() {
  termios modes{};
  if (tcgetattr(console.keyboard, &modes) != 0) return;
  console.savedModes = modes;
  console.rawMode = true;
  // No echo, no line editing, no signals, no flow control; Enter gives CR.
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(console.keyboard, TCSANOW, &modes);
}

void LeaveRawMode() {
  if (!console.rawMode) return;
  tcsetattr(console.keyboard, TCSANOW, &console.savedModes);
  console.rawMode = false;
}

// Waits until the keyboard has a byte (a descriptor may have been left
// non-blocking by whoever opened it).
bool AwaitByte(int timeoutMilliseconds) {
  pollfd wanted{console.keyboard, POLLIN, 0};
  for (;;) {
    int ready = poll(&wanted, 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// One byte, or -1 at the end of input, on a closed terminal or an error.
int ReadKeyboardByte() {
  for (;;) {
    std::uint8_t byte = 0;
    ssize_t got = read(console.keyboard, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && AwaitByte(-1)) continue;
    return -1;
  }
}

int FirstKeyboardByte(void*) { return ReadKeyboardByte(); }

int NextKeyboardByte(void*) {
  if (!AwaitByte(kEscapeWaitMilliseconds)) return -1;
  return ReadKeyboardByte();
}

DecodedKey ReadHostKey() {
  ChooseKeyboard();
  EnterRawMode();
  const KeyByteSource source{FirstKeyboardByte, NextKeyboardByte, nullptr};
  DecodedKey key = DecodeKey(source);
  while (key.kind == KeyKind::Dropped) key = DecodeKey(source);
  LeaveRawMode();
  return key;
}

DecodedKey ReadScriptKey() {
  if (console.nextKey >= console.keyCount) return {KeyKind::NoInput, 0};
  return {KeyKind::Character, static_cast<std::uint8_t>(console.keys[console.nextKey++])};
}

// --- Signals ------------------------------------------------------------

// SIGTERM and SIGHUP: put the terminal back, then die by the same signal
// (the handler is reset to the default and the signal stays blocked until
// the handler returns).
void RestoreAndDie(int signalNumber) {
  int savedErrno = errno;
  ConsoleRestore();
  raise(signalNumber);
  errno = savedErrno;
}

// A signal that the parent set to be ignored (nohup) stays ignored.
void InstallRestoringHandler(int signalNumber) {
  struct sigaction previous {};
  if (sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction restoring {};
  restoring.sa_handler = RestoreAndDie;
  sigemptyset(&restoring.sa_mask);
  restoring.sa_flags = SA_RESETHAND;
  sigaction(signalNumber, &restoring, nullptr);
}

void ResetScreenState() {
  console.column = 1;
  console.row = 1;
  console.attribute = kStartAttribute;
  console.shownForeground = 7;
  console.attributesChanged = false;
  console.pendingLength = 0;
  console.sequenceLength = 0;
  console.scanCodeWaiting = false;
}

}  // namespace

void UseTerminalConsole(int outputDescriptor, int keyboardDescriptor) {
  ResetScreenState();
  console.output = outputDescriptor;
  console.backend = isatty(outputDescriptor) ? Backend::Terminal : Backend::Stream;
  console.rows = kDefaultRows;
  QueryRows();
  console.keyboard = keyboardDescriptor;
  console.rawMode = false;
  ChooseGlyphs();
  InstallRestoringHandler(SIGTERM);
  InstallRestoringHandler(SIGHUP);
}

void ConsoleStart() { UseTerminalConsole(STDERR_FILENO, kNoDescriptor); }

void ConsoleRestore() {
  if (console.backend == Backend::Memory) return;
  EndSequence();
  if (console.attributesChanged) {
    Emit("\x1b[0m");
    console.attributesChanged = false;
    console.shownForeground = 7;
  }
  FlushPending();
  LeaveRawMode();
}

void ConsoleWrite(std::string_view text) {
  for (char character : text) PutCode(static_cast<std::uint8_t>(character));
  FlushPending();
}

void ConsoleWriteChar(std::uint8_t code) { PutCode(code); }

void ConsoleLineEnd() {
  EndSequence();
  LineEnd();
  FlushPending();
}

void ConsoleClearScreen() {
  EndSequence();
  console.column = 1;
  console.row = 1;
  switch (console.backend) {
    case Backend::Memory:
      for (int row = 1; row <= console.rows; ++row) BlankMemoryRow(row);
      return;
    case Backend::Terminal:
      QueryRows();
      Emit("\x1b[H\x1b[2J");
      FlushPending();
      return;
    case Backend::Stream: return;
  }
}

void ConsoleGotoXY(int column, int row) {
  EndSequence();
  if (column < 1 || column > kColumns || row < 1 || row > QueryRows()) return;
  console.column = column;
  console.row = row;
  if (console.backend != Backend::Terminal) return;
  EmitCursorPosition(column, row);
  FlushPending();
}

int ConsoleColumns() { return kColumns; }

int ConsoleRows() { return QueryRows(); }

void ConsoleTextColor(int color) {
  EndSequence();
  console.attribute = static_cast<std::uint8_t>((console.attribute & 0x70) | (color & 0x0F));
}

void ConsoleNormalIntensity() {
  EndSequence();
  console.attribute = static_cast<std::uint8_t>(console.attribute & ~kIntensityBit);
}

void ConsoleHighIntensity() {
  EndSequence();
  console.attribute = static_cast<std::uint8_t>(console.attribute | kIntensityBit);
}

std::uint8_t ConsoleReadKey() {
  if (console.scanCodeWaiting) {
    console.scanCodeWaiting = false;
    return console.waitingScanCode;
  }
  EndSequence();
  FlushPending();
  DecodedKey key = console.backend == Backend::Memory ? ReadScriptKey() : ReadHostKey();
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

void UseMemoryConsole(int rows, std::string_view keys) {
  assert(rows >= 1 && rows <= kMemoryRowsLimit && "memory screen of 1 to 100 rows");
  assert(keys.size() <= kKeyScriptCapacity && "key script fits its buffer");
  ResetScreenState();
  console.backend = Backend::Memory;
  console.rows = rows;
  for (int row = 1; row <= rows; ++row) BlankMemoryRow(row);
  std::memcpy(console.keys, keys.data(), keys.size());
  console.keyCount = keys.size();
  console.nextKey = 0;
}

ScreenCell MemoryScreenCell(int column, int row) {
  assert(console.backend == Backend::Memory && column >= 1 && column <= kColumns && row >= 1 &&
         row <= console.rows && "cell on the memory screen");
  return {console.characters[row - 1][column - 1], console.attributes[row - 1][column - 1]};
}

std::string_view MemoryScreenRow(int row) {
  assert(console.backend == Backend::Memory && row >= 1 && row <= console.rows &&
         "row on the memory screen");
  return {reinterpret_cast<const char*>(console.characters[row - 1]), kColumns};
}

int MemoryCursorColumn() { return console.column; }

int MemoryCursorRow() { return console.row; }

}  // namespace platform
