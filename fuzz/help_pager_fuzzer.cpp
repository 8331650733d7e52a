// SPDX-License-Identifier: MIT
// The help pages on random help files and random keys, on the in-memory
// screen, against a screen drawn here by the page rules. After the keys,
// every cell (character and attribute) of the screen, the cursor, and how
// the display ended (it returned, the keys ran out: status 0, Ctrl-C:
// status 255) must be what the rules give.
//
// The rules, as this model has them: colour 15 once; while the line index L
// is below the end index E, a page: anchor A = L - 1 (at least 1), clear
// screen, highlight off, normal intensity, then each line up to E or a
// ".PA" line behind a margin of five blanks, every character 2 turning the
// highlight over (high or normal intensity, the 2 itself not shown), a line
// end after each; the prompt at column 3 of row 25 in seven pieces; then
// keys are read until one in the table: N, P and Esc by their upper case,
// an extended key (0, then its scan code on the next read) only as PgUp
// (73) or PgDn (81); every other key, extended or not, is dropped and the
// page stays. PgUp and P turn back: A walks back to the ".PA" line before
// it or below 1, L = A + 1; N and PgDn turn forward: L + 1 behind a ".PA"
// line, and on the last page (L = E) L = 1 when A is 1, else A + 1; Esc
// writes a line end and leaves.
//
// The screen as the console has it: 80 columns, the rows asked for; a cell
// written takes the current attribute; after column 80 the cursor goes to
// column 1 of the next row, and below the last row the screen scrolls up,
// the new row blank in the current attribute; codes 7 (nothing), 8 (one
// column back, not beyond 1), 10 (one row down) and 13 (column 1) act; a
// cursor position off the screen leaves the cursor; a key script byte 3 is
// Ctrl-C: "^C" and a line end, then the end. (The program writes "^C" once:
// an end already under way writes no second one. The fuzzer's process sees
// many ends, so only its first Ctrl-C writes it, and the model keeps that
// record too.)
//
// Input: the screen's rows, the lines (kind and text), then the keys (see
// Build).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "help/help_file.h"
#include "help/pager.h"
#include "platform/console/channel.h"
#include "platform/console/testing/memory_console.h"

namespace {

constexpr int kColumns = 80;
constexpr int kMostRows = 60;
constexpr std::size_t kMostKeys = 8192;

// --- The screen the rules draw -------------------------------------------

struct Screen {
  int rows = 25;
  int column = 1;
  int row = 1;
  std::uint8_t attribute = 0x07;
  std::uint8_t characters[kMostRows][kColumns];
  std::uint8_t attributes[kMostRows][kColumns];

  void BlankRow(int at) {
    std::memset(characters[at - 1], ' ', kColumns);
    std::memset(attributes[at - 1], attribute, kColumns);
  }

  void Start(int rowCount) {
    rows = rowCount;
    column = 1;
    row = 1;
    attribute = 0x07;
    for (int at = 1; at <= rows; ++at) BlankRow(at);
  }

  void Down() {
    if (row < rows) {
      ++row;
      return;
    }
    std::memmove(characters[0], characters[1], static_cast<std::size_t>(rows - 1) * kColumns);
    std::memmove(attributes[0], attributes[1], static_cast<std::size_t>(rows - 1) * kColumns);
    BlankRow(rows);
  }

  void LineEnd() {
    column = 1;
    Down();
  }

  void Put(std::uint8_t code) {
    switch (code) {
      case 7: return;
      case 8:
        if (column > 1) --column;
        return;
      case 10: Down(); return;
      case 13: column = 1; return;
      default: break;
    }
    characters[row - 1][column - 1] = code;
    attributes[row - 1][column - 1] = attribute;
    if (++column > kColumns) LineEnd();
  }

  void Write(std::string_view text) {
    for (char character : text) Put(static_cast<std::uint8_t>(character));
  }

  void Clear() {
    for (int at = 1; at <= rows; ++at) BlankRow(at);
    column = 1;
    row = 1;
  }

  void GoTo(int toColumn, int toRow) {
    if (toColumn < 1 || toColumn > kColumns || toRow < 1 || toRow > rows) return;
    column = toColumn;
    row = toRow;
  }

  void Normal() { attribute = static_cast<std::uint8_t>(attribute & ~0x08); }
  void High() { attribute = static_cast<std::uint8_t>(attribute | 0x08); }
};

enum class End { Returned, KeysRanOut, CtrlBreak };

// Whether a Ctrl-Break has written its "^C" in this process.
bool breakWritten = false;

struct Model {
  Screen screen;
  const std::vector<std::string>* lines;  // line n is lines[n - 1]
  std::string_view keys;
  std::size_t nextKey = 0;
  End end = End::Returned;

  bool IsBreak(int index) const { return (*lines)[static_cast<std::size_t>(index - 1)] == ".PA"; }

  // A key code, or false when the display ends at this read.
  bool ReadKey(std::uint8_t& code) {
    if (nextKey >= keys.size()) {
      end = End::KeysRanOut;
      return false;
    }
    code = static_cast<std::uint8_t>(keys[nextKey++]);
    if (code != 3) return true;
    if (!breakWritten) {
      screen.Write("^C");
      screen.LineEnd();
      breakWritten = true;
    }
    end = End::CtrlBreak;
    return false;
  }

  // The built-in country table upper-cases a..z; no code of 128 and above
  // becomes one of the codes the keys are told by.
  static std::uint8_t Upper(std::uint8_t code) {
    return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - 32) : code;
  }

  void Prompt() {
    screen.GoTo(3, 25);
    constexpr const char* kPieces[] = {"Press ",          "'PgDn'", " for next page ",    "'PgUp'",
                                       " for previous, ", "'Esc'",  " to exit Help file."};
    for (int piece = 0; piece < 7; ++piece) {
      if (piece % 2 == 0) {
        screen.Normal();
      } else {
        screen.High();
      }
      screen.Write(kPieces[piece]);
    }
  }

  void Show() {
    const int endIndex = static_cast<int>(lines->size()) + 1;
    int current = 1;
    screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0x70) | 15);
    while (current < endIndex) {
      int anchor = current - 1 < 1 ? 1 : current - 1;
      screen.Clear();
      bool highlight = false;
      screen.Normal();
      while (current < endIndex && !IsBreak(current)) {
        screen.Write("     ");
        for (char character : (*lines)[static_cast<std::size_t>(current - 1)]) {
          if (character != 2) {
            screen.Put(static_cast<std::uint8_t>(character));
            continue;
          }
          highlight = !highlight;
          if (highlight) {
            screen.High();
          } else {
            screen.Normal();
          }
        }
        screen.LineEnd();
        ++current;
      }
      Prompt();
      enum class Turn { Back, Forward, Leave, None };
      Turn turn = Turn::None;
      while (turn == Turn::None) {
        std::uint8_t code = 0;
        if (!ReadKey(code)) return;
        if (code == 0) {
          if (!ReadKey(code)) return;
          if (code == 73) turn = Turn::Back;
          if (code == 81) turn = Turn::Forward;
          continue;
        }
        if (Upper(code) == 'P') turn = Turn::Back;
        if (Upper(code) == 'N') turn = Turn::Forward;
        if (code == 27) turn = Turn::Leave;
      }
      switch (turn) {
        case Turn::Back: do { --anchor;
          } while (anchor >= 1 && !IsBreak(anchor));
          current = anchor + 1;
          break;
        case Turn::Forward:
          if (current == endIndex) {
            current = anchor == 1 ? 1 : anchor + 1;
          } else {
            ++current;
          }
          break;
        case Turn::Leave:
          current = endIndex;
          screen.LineEnd();
          break;
        case Turn::None: break;
      }
    }
  }
};

// --- Building the case ----------------------------------------------------

using fuzz::Reader;

// A line's characters: text, the highlight switch, the codes that act on
// the screen, glyphs; no CR (it ends a line), no 26 (it ends the text), no
// LF at the start (one behind a CR belongs to the line end).
std::string LineText(Reader& reader, std::size_t length) {
  static constexpr char kSet[] =
      "abcdefghijklmnopqrstuvwxyz NOPQRSTUVW 0123456789 .,;:-_ "
      "\x02\x02\x02\x07\x08\x09\x0a\x1b\x7f\x80\xb3\xdb\xff\x00";
  constexpr std::string_view kCharacters(kSet, sizeof kSet - 1);
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    int choice = reader.Next();
    char character = choice >= 200 ? static_cast<char>(choice)
                                   : kCharacters[static_cast<std::size_t>(choice) % kCharacters.size()];
    if (character == '\r' || character == '\x1a' || (i == 0 && character == '\n')) character = '.';
    text += character;
  }
  return text;
}

// rows: the first byte (25 most of the time); then the number of lines and
// each line's kind: ".PA", text, an empty line, a line of 74 to 80
// characters, a line that only looks like a break; then the keys, each a
// byte that picks a key of the table or, past it, is typed as it is.
struct Case {
  int rows = 25;
  std::vector<std::string> lines;
  std::string keys;
};

Case Build(const std::uint8_t* data, std::size_t size) {
  Reader reader{data, size};
  Case built;
  int rows = reader.Next();
  if (rows % 4 == 0) built.rows = 1 + (rows / 4) % kMostRows;
  int count = reader.Next();
  count = count < 240 ? count % 40 : 40 + (count - 240) * 10;  // up to 190
  for (int i = 0; i < count; ++i) {
    switch (reader.Next() % 8) {
      case 0:
      case 1: built.lines.emplace_back(".PA"); break;
      case 2: built.lines.emplace_back(); break;
      case 3:
        built.lines.push_back(LineText(reader, 74 + static_cast<std::size_t>(reader.Next() % 7)));
        break;
      case 4: {
        constexpr const char* kAlike[] = {".pa", " .PA", ".PA ", ".P", ".PA.", ".PA\x02"};
        built.lines.emplace_back(kAlike[reader.Next() % 6]);
        break;
      }
      default: built.lines.push_back(LineText(reader, static_cast<std::size_t>(reader.Next() % 24))); break;
    }
  }
  const std::string kKeys[] = {
      std::string("\0\x51", 2),
      std::string("\0\x49", 2),
      "N",
      "n",
      "P",
      "p",
      "\x1b",
      std::string("\0\x50", 2),
      std::string("\0\x47", 2),
      std::string("\0\x69", 2),
      std::string("\0\x6e", 2),
      std::string("\0\x70", 2),
      std::string("\0\x71", 2),
      std::string("\0\x4e", 2),
      std::string("\0\x1b", 2),
      "\r",
      " ",
      "x",
      "I",
      std::string("\0\x00", 2),
  };
  constexpr int kKeyCount = static_cast<int>(std::size(kKeys));
  while (!reader.Done() && built.keys.size() < kMostKeys - 2) {
    int choice = reader.Next();
    if (choice < kKeyCount * 10) {
      built.keys += kKeys[choice % kKeyCount];
    } else {
      built.keys += static_cast<char>(reader.Next());  // any byte, 3 (Ctrl-C) too
    }
  }
  return built;
}

std::string FileOf(const std::vector<std::string>& lines) {
  std::string file;
  for (const std::string& line : lines) file += line + "\r\n";
  return file;
}

struct Target {
  std::string helpName;
  HelpLine buffer[kHelpSlots];
} target;

void LoadAndShow(void*) {
  SetHelpFileName(target.helpName);
  LoadHelpFile(target.buffer);
  int endIndex = 0;
  for (char digit : target.buffer[0].View()) endIndex = endIndex * 10 + (digit - '0');
  ShowHelpPages(target.buffer, static_cast<std::int16_t>(endIndex));
}

void Report(const Screen& want, const Case& built, const char* what) {
  std::fprintf(stderr, "%s; rows %d, %zu lines, %zu key bytes\n", what, built.rows, built.lines.size(),
               built.keys.size());
  for (int row = 1; row <= want.rows; ++row) {
    std::string got(platform::MemoryScreenRow(row));
    std::string drawn(reinterpret_cast<const char*>(want.characters[row - 1]), kColumns);
    if (got != drawn)
      std::fprintf(stderr, "row %2d got  [%s]\n       want [%s]\n", row, got.c_str(), drawn.c_str());
  }
  std::fprintf(stderr, "cursor got %d,%d want %d,%d\n", platform::MemoryCursorColumn(),
               platform::MemoryCursorRow(), want.column, want.row);
  fuzz::Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target.helpName = fuzz::MakeFolder("pager") + "/help.hlp";
  platform::BindOutputToConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Case built = Build(data, size);
  std::string file = FileOf(built.lines);
  int descriptor = open(target.helpName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0 || write(descriptor, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
    fuzz::Fail("cannot write the help file");
  close(descriptor);

  platform::UseMemoryConsole(built.rows, built.keys);
  fuzz::ProgramRun run = fuzz::RunOnProgramThread(LoadAndShow, nullptr);

  Model model;
  model.screen.Start(built.rows);
  model.lines = &built.lines;
  model.keys = built.keys;
  model.Show();

  End ended = !run.ended ? End::Returned : run.status == 0 ? End::KeysRanOut : End::CtrlBreak;
  if (run.ended && run.status != 0 && run.status != 255)
    Report(model.screen, built, "the display ended with a status other than 0 or 255");
  if (ended != model.end) Report(model.screen, built, "the display ended otherwise than the rules say");
  for (int row = 1; row <= built.rows; ++row)
    for (int column = 1; column <= kColumns; ++column) {
      platform::ScreenCell cell = platform::MemoryScreenCell(column, row);
      if (cell.character != model.screen.characters[row - 1][column - 1])
        Report(model.screen, built, "a character differs from the page the rules draw");
      if (cell.attribute != model.screen.attributes[row - 1][column - 1])
        Report(model.screen, built, "an attribute differs from the page the rules draw");
    }
  if (platform::MemoryCursorColumn() != model.screen.column ||
      platform::MemoryCursorRow() != model.screen.row)
    Report(model.screen, built, "the cursor is not where the rules leave it");
  return 0;
}
