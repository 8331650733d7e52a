// SPDX-License-Identifier: MIT
// Dump line rendering.
//
// Every byte takes four columns on both lines. The lines of a run are
// written by a renderer made for its radix and name line, chosen when the
// run starts (dump/line_render_paths.cpp), straight into the output
// channel's buffer (dump/line_render_lines.h). Here are the columns as
// tables of four characters per byte value, the portable path that reads
// them, the partial line of every path and the character names; on x86-64
// the columns are also computed for the whole line at once
// (dump/line_render_x86.cpp). The position is kept as decimal digits from
// one line to the next (dump/line_render_position.h).
#include "dump/line_render.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "dump/line_render_lines.h"
#include "platform/console/channel.h"

namespace line_render {
namespace {

// Four characters as they lie in memory, stored with one move.
using Column = std::uint32_t;
using ColumnTable = std::array<Column, 256>;
static_assert(sizeof(Column) == kColumnWidth, "a column is one store");

constexpr Column ColumnOf(char first, char second, char third, char fourth) {
  return std::bit_cast<Column>(std::array<char, kColumnWidth>{first, second, third, fourth});
}

// Radix 16: two blanks and the two digits; radix 8 and 10: a blank and three
// digits with zeros in front.
constexpr ColumnTable MakeColumns(int radix) {
  ColumnTable table{};
  for (int code = 0; code < 256; ++code) {
    if (radix == 16) {
      table[code] = ColumnOf(' ', ' ', kDigits[code / 16], kDigits[code % 16]);
      continue;
    }
    CountedString<255> digits = FormatNumber(code, 3, static_cast<std::int16_t>(radix));
    table[code] = ColumnOf(' ', digits.At(1), digits.At(2), digits.At(3));
  }
  return table;
}

constexpr ColumnTable kHexColumns = MakeColumns(16);
constexpr ColumnTable kOctalColumns = MakeColumns(8);
constexpr ColumnTable kDecimalColumns = MakeColumns(10);

// The character-name table of the portable columns, each name
// right-justified in a field of four: a blank and the name's three
// characters. Filled by BuildCharNames before the first line.
struct CharNames {
  ColumnTable columns;
};
constinit CharNames charNames{};

// Two columns with one 8-byte store.
void PutColumnPair(char* out, Column first, Column second) {
  std::uint64_t pair = std::endian::native == std::endian::little
                           ? first | static_cast<std::uint64_t>(second) << 32
                           : static_cast<std::uint64_t>(first) << 32 | second;
  std::memcpy(out, &pair, sizeof pair);
}

// The fifteen columns of a line from a table, two to an 8-byte store: the
// stores bound this, so one 8-byte store per column (fewer instructions, as
// the next store writes over the extra four bytes) takes longer.
char* PutTableColumns(char* out, const ColumnTable& table, const std::uint8_t* line) {
  for (int i = 0; i + 1 < kLineBytes; i += 2)
    PutColumnPair(out + kColumnWidth * i, table[line[i]], table[line[i + 1]]);
  std::memcpy(out + kColumnWidth * (kLineBytes - 1), &table[line[kLineBytes - 1]], sizeof(Column));
  return out + kLineColumns;
}

// The columns of a line from two tables at once, the first table's at out
// and the second's at second: each byte is read once for both, where a
// store in between would have it read again (the line might lie under it).
void PutTwoTablesColumns(char* out, const ColumnTable& table, char* second, const ColumnTable& secondTable,
                         const std::uint8_t* line) {
  for (int i = 0; i + 1 < kLineBytes; i += 2) {
    std::uint8_t left = line[i];
    std::uint8_t right = line[i + 1];
    PutColumnPair(out + kColumnWidth * i, table[left], table[right]);
    PutColumnPair(second + kColumnWidth * i, secondTable[left], secondTable[right]);
  }
  std::uint8_t last = line[kLineBytes - 1];
  std::memcpy(out + kColumnWidth * (kLineBytes - 1), &table[last], sizeof(Column));
  std::memcpy(second + kColumnWidth * (kLineBytes - 1), &secondTable[last], sizeof(Column));
}

// --- The portable columns: read from the tables ---------------------------

struct PortableColumns {
  using Line = const std::uint8_t*;
  static Line Load(const std::uint8_t* bytes) { return bytes; }
  static char* Hex(char* out, Line line) { return PutTableColumns(out, kHexColumns, line); }
  static char* Octal(char* out, Line line) { return PutTableColumns(out, kOctalColumns, line); }
  static char* Decimal(char* out, Line line) { return PutTableColumns(out, kDecimalColumns, line); }
  static char* Names(char* out, Line line) { return PutTableColumns(out, charNames.columns, line); }

  // The byte columns in radix, the line end and indent, and the names, the
  // tables read with each byte once: what the functions above write one
  // after the other.
  template <int kRadix>
  static char* ColumnsAndNames(char* out, Line line) {
    const ColumnTable& table = kRadix == 8 ? kOctalColumns : kRadix == 10 ? kDecimalColumns : kHexColumns;
    char* names = PutNameIndent(out + kLineColumns);
    PutTwoTablesColumns(out, table, names, charNames.columns, line);
    return names + kLineColumns;
  }
};

// --- The partial line ----------------------------------------------------

// A line shorter than 15 bytes, the last of a run: the same columns, made
// for the line padded with zeros, of which the first n are kept.
template <class Columns, int kRadix, bool kShowChars>
[[gnu::always_inline]] inline void PutPartialLine(PositionText& position, const DumpLine& partial) {
  std::uint8_t padded[kLineBytes] = {};
  std::memcpy(padded, partial.bytes, static_cast<std::size_t>(partial.length));
  typename Columns::Line line = Columns::Load(padded);
  char byteColumns[kLineColumns + kStoreOverrun];
  char nameColumns[kLineColumns + kStoreOverrun];
  PutByteColumns<Columns, kRadix>(byteColumns, line);
  if constexpr (kShowChars) Columns::Names(nameColumns, line);
  std::size_t kept = static_cast<std::size_t>(kColumnWidth * partial.length);

  SetLinePosition(position, partial.position);
  char* start = platform::ReserveOutput(kLineRoom);
  char* out = start;
  if (partial.repeatPending) out = PutNote(out);
  out = PutColon(PutPosition(out, position), kRadix <= 10);
  out = PutLineEnd(CopyText(out, {byteColumns, kept}));
  if constexpr (kShowChars) out = PutLineEnd(CopyText(CopyText(out, kNameIndent), {nameColumns, kept}));
  assert(out - start <= static_cast<std::ptrdiff_t>(kMostLineText) && "the line took no more than its room");
  platform::CommitOutput(static_cast<std::size_t>(out - start));
}

// --- The portable path ---------------------------------------------------

template <int kRadix, bool kShowChars>
struct PortableFullLinesOf {
  static void Render(PositionText& position, const DumpLine& first, std::int64_t count) {
    PutFullLines<PortableColumns, kRadix, kShowChars>(position, first, count);
  }
};

template <int kRadix, bool kShowChars>
struct PartialLineOf {
  [[gnu::cold]] static void Render(PositionText& position, const DumpLine& line) {
    PutPartialLine<PortableColumns, kRadix, kShowChars>(position, line);
  }
};

}  // namespace

FullLinesRenderer PortableFullLines(std::int16_t radix, bool showChars) {
  return RendererFor<PortableFullLinesOf>(radix, showChars);
}

PartialLineRenderer PartialLine(std::int16_t radix, bool showChars) {
  return RendererFor<PartialLineOf>(radix, showChars);
}

}  // namespace line_render

void BuildCharNames() {
  using namespace line_render;
  for (int code = 0; code < 256; ++code) {
    char name[3] = {static_cast<char>(code), ' ', ' '};
    if (code <= 32) std::memcpy(name, kControlNames[code], sizeof name);
    if (code == 127) std::memcpy(name, kDeleteName, sizeof name);
    charNames.columns[code] = ColumnOf(' ', name[0], name[1], name[2]);
  }
}

void WriteRepeatNote() {
  platform::WriteText(line_render::kRepeatNote);
  platform::WriteLineEnd();
}
