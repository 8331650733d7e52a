// Dump line rendering.
//
// Every byte takes four columns on both lines, so each column comes from a
// table of four characters per byte value, prepared once, and a line is
// written straight into the output channel's buffer.
#include "dump/line_render.h"

#include <cstring>

#include "dump/driver.h"
#include "platform/channel.h"

namespace {

constexpr std::string_view kRepeatNote = " - Above line repeated - ";
constexpr std::string_view kNameIndent = "          ";  // ten blanks
constexpr int kColumnWidth = 4;
constexpr int kPositionWidth = 8;
constexpr int kLineBytes = 15;

using ColumnTable = std::array<std::array<char, kColumnWidth>, 256>;

// Radix 16: two blanks and the two digits; radix 8 and 10: a blank and three
// digits with zeros in front.
constexpr ColumnTable MakeColumns(int radix) {
  ColumnTable table{};
  for (int code = 0; code < 256; ++code) {
    if (radix == 16) {
      table[code] = {' ', ' ', kDigits[code / 16], kDigits[code % 16]};
      continue;
    }
    CountedString<255> digits = FormatNumber(code, 3, static_cast<std::int16_t>(radix));
    table[code] = {' ', digits.At(1), digits.At(2), digits.At(3)};
  }
  return table;
}

constexpr ColumnTable kHexColumns = MakeColumns(16);
constexpr ColumnTable kOctalColumns = MakeColumns(8);
constexpr ColumnTable kDecimalColumns = MakeColumns(10);

constexpr const char* kControlNames[33] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS ", "HT ", "LF ",
    "VT ", "FF ", "CR ", "SO ", "SI ", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM ", "SUB", "ESC", "FS ", "GS ", "RS ", "US ", "SP "};

struct Render {
  CountedString<3> charNameTable[256];
  // Each name right-justified in a field of four: a blank and the name.
  ColumnTable nameColumns;
} render;

// The longest a rendering can be: note, byte line with a 20-digit position,
// name line, each with its line end.
constexpr std::size_t kMostLineText = kRepeatNote.size() + 2 + 20 + 2 + kColumnWidth * kLineBytes +
                                      2 + kNameIndent.size() + kColumnWidth * kLineBytes + 2;
static_assert(kMostLineText <= 4096, "a rendered line fits the output buffer");

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutLineEnd(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// The position in decimal, right-justified in eight characters; a longer
// number is written in full.
char* PutPosition(char* out, std::int64_t position) {
  char digits[20];
  int count = 0;
  std::uint64_t rest = position < 0 ? 0 : static_cast<std::uint64_t>(position);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  for (int pad = count; pad < kPositionWidth; ++pad) *out++ = ' ';
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* PutColumns(char* out, const ColumnTable& table, const std::uint8_t* bytes, int n) {
  for (int i = 0; i < n; ++i) {
    std::memcpy(out, table[bytes[i]].data(), kColumnWidth);
    out += kColumnWidth;
  }
  return out;
}

const ColumnTable& ColumnsFor(std::int16_t radix) {
  if (radix == 8) return kOctalColumns;
  if (radix == 10) return kDecimalColumns;
  return kHexColumns;
}

}  // namespace

void BuildCharNames() {
  for (int code = 0; code < 256; ++code) {
    char entry[3] = {static_cast<char>(code), ' ', ' '};
    render.charNameTable[code] = std::string_view(entry, 3);
  }
  for (int code = 0; code <= 32; ++code) render.charNameTable[code] = kControlNames[code];
  render.charNameTable[127] = "DEL";
  for (int code = 0; code < 256; ++code) {
    const CountedString<3>& name = render.charNameTable[code];
    render.nameColumns[code] = {' ', name.At(1), name.At(2), name.At(3)};
  }
}

const CountedString<3>& CharName(std::uint8_t code) { return render.charNameTable[code]; }

void WriteDumpLine(std::int16_t n) {
  ScanState& scan = Scan();
  const RunSettings& settings = Settings();
  std::memcpy(scan.previousLine, scan.currentLine, kLineBytes);

  char* start = platform::ReserveOutput(kMostLineText);
  char* out = start;
  if (scan.repeatPending) out = PutLineEnd(PutText(out, kRepeatNote));
  out = PutPosition(out, scan.linePosition);
  *out++ = ':';
  if (settings.radix <= 10) *out++ = ' ';
  out = PutLineEnd(PutColumns(out, ColumnsFor(settings.radix), scan.currentLine, n));
  if (settings.showChars) {
    out = PutText(out, kNameIndent);
    out = PutLineEnd(PutColumns(out, render.nameColumns, scan.currentLine, n));
  }
  platform::CommitOutput(static_cast<std::size_t>(out - start));
}

void WriteHexByte(std::uint8_t byte) {
  platform::WriteChar(kDigits[byte / 16]);
  platform::WriteChar(kDigits[byte % 16]);
}
