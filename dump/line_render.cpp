// Dump line rendering.
//
// Every byte takes four columns on both lines, so each column comes from a
// table of four characters per byte value, prepared once, and a line is
// written straight into the output channel's buffer, two columns to a store
// (sixteen hexadecimal columns at a time where SSE2 is there). The position
// is kept as decimal digits from one line to the next.
#include "dump/line_render.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/channel.h"

namespace {

constexpr std::string_view kRepeatNote = " - Above line repeated - ";
constexpr std::string_view kNameIndent = "          ";  // ten blanks
constexpr int kColumnWidth = 4;
constexpr int kPositionWidth = 8;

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

constexpr const char* kControlNames[33] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS ", "HT ", "LF ",
    "VT ", "FF ", "CR ", "SO ", "SI ", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM ", "SUB", "ESC", "FS ", "GS ", "RS ", "US ", "SP "};

// The longest a rendering can be: note, byte line with a 20-digit position,
// name line, each with its line end.
constexpr std::size_t kMostLineText = kRepeatNote.size() + 2 + 20 + 2 + kColumnWidth * kLineBytes +
                                      2 + kNameIndent.size() + kColumnWidth * kLineBytes + 2;
// Wide stores may write up to this many bytes past the rendering's end; the
// room is reserved with it, the bytes are never committed.
constexpr std::size_t kStoreOverrun = 16;
static_assert(kMostLineText + kStoreOverrun <= 4096, "a rendered line fits the output buffer");

// The position of the line last written, as decimal digits. Its last eight
// digits lie in one word, the units in the lowest byte, each digit held as
// 0xF6 + digit: a digit that passes 9 then carries into the next byte by
// plain addition, so the next line's position, 15 on, costs a few word
// operations instead of a conversion.
constexpr std::uint64_t kDigitBias = 0xF6F6F6F6F6F6F6F6ull;
constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0Full;
constexpr std::uint64_t kSixes = 0x0606060606060606ull;
constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ull;
constexpr std::uint64_t kZeroToBlank = 0x1010101010101010ull;
static_assert(kLineBytes == 15, "the line length is added as one ten and five units");
constexpr std::uint64_t kLineBytesAsDigits = 0x0105;
constexpr std::int64_t kLowDigitsLimit = 100000000;  // eight digits
static_assert(kPositionWidth == 8, "the field of eight is the word of low digits");

// The value of a position text that holds no digits yet: no line lies there.
constexpr std::int64_t kNoPosition = std::numeric_limits<std::int64_t>::min();

struct PositionText {
  std::int64_t value = kNoPosition;  // the position the digits hold
  std::uint64_t lowDigits = 0;       // its last eight digits, biased
  // Below 10^8: the bytes of lowDigits in front of the leading digit, all
  // ones; written as blanks.
  std::uint64_t inFront = 0;
  int highCount = 0;         // digits in front of the eight, 0 below 10^8
  char highDigits[12] = {};  // those digits: 9.2 * 10^18 has 11 of them
};

struct Render {
  // The character-name table, each name right-justified in a field of four:
  // a blank and the name's three characters.
  ColumnTable nameColumns;
  PositionText position;
};
constinit Render render{};

// The conversions run once per run of held-back lines or per 10^8 bytes:
// kept out of line, so that the step of 15 inlines into the line's rendering.
[[gnu::cold]] void SetHighDigits(std::int64_t high) {
  PositionText& text = render.position;
  char reversed[sizeof text.highDigits];
  int count = 0;
  for (; high != 0; high /= 10) reversed[count++] = static_cast<char>('0' + high % 10);
  for (int i = 0; i < count; ++i) text.highDigits[i] = reversed[count - 1 - i];
  text.highCount = count;
}

// The bytes in front of the leading digit; the units digit always counts.
[[gnu::cold]] void SetInFront() {
  PositionText& text = render.position;
  std::uint64_t digits = text.lowDigits - kDigitBias;
  int leading = (63 - std::countl_zero(digits | 1)) / 8;
  text.inFront = text.highCount != 0 || leading == 7 ? 0 : ~0ull << (8 * (leading + 1));
}

// Converts a position; one below 0 is written as 0.
[[gnu::cold]] void SetPosition(std::int64_t value) {
  PositionText& text = render.position;
  std::int64_t rest = value < 0 ? 0 : value;
  std::int64_t low = rest % kLowDigitsLimit;
  std::uint64_t digits = 0;
  for (int place = 0; place < 8; ++place, low /= 10)
    digits |= static_cast<std::uint64_t>(low % 10) << (8 * place);
  text.lowDigits = digits + kDigitBias;
  SetHighDigits(rest / kLowDigitsLimit);
  SetInFront();
  text.value = value;
}

// Adds 15 to the digits: the bytes that passed 9 wrapped to 0..9 and carried
// into the next; they get their bias back. A carry out of the eighth digit
// adds one to the digits in front; a carry into a byte in front of the
// leading digit gives the number one more digit.
void AdvancePosition() {
  PositionText& text = render.position;
  std::uint64_t sum = text.lowDigits + kLineBytesAsDigits;
  bool carriedOut = sum < text.lowDigits;
  std::uint64_t wrapped = (~sum >> 4) & kLowNibbles;  // 0x0F where a digit wrapped
  text.lowDigits = sum + ((wrapped << 4) | (wrapped & kSixes));
  text.value += kLineBytes;
  if (carriedOut) [[unlikely]]
    SetHighDigits(text.value / kLowDigitsLimit);
  if (((text.lowDigits - kDigitBias) & text.inFront) != 0 || carriedOut) [[unlikely]]
    SetInFront();
}

// The next line's position is 15 on; after held-back lines, or for the
// first line, it is converted. The digits of a position below 0 stand for
// 0, so they are not stepped on from.
inline const PositionText& PositionOf(std::int64_t value) {
  PositionText& text = render.position;
  if (text.value >= 0 && value - kLineBytes == text.value) [[likely]] {
    AdvancePosition();
    return text;
  }
  if (value != text.value) SetPosition(value);
  return text;
}

// One instruction; a loop of shifts is not always seen as one once the
// rendering is inlined.
constexpr std::uint64_t ByteSwap(std::uint64_t word) { return __builtin_bswap64(word); }

// The position right-justified in eight characters; a longer number is
// written in full.
char* PutPosition(char* out, const PositionText& text) {
  std::uint64_t characters = ((text.lowDigits - kDigitBias) | kAsciiZeros) & ~(text.inFront & kZeroToBlank);
  if (text.highCount != 0) {
    std::memcpy(out, text.highDigits, static_cast<std::size_t>(text.highCount));
    out += text.highCount;
  }
  // The leading digit lies in the highest byte: first in memory.
  if constexpr (std::endian::native == std::endian::little) characters = ByteSwap(characters);
  std::memcpy(out, &characters, sizeof characters);
  return out + sizeof characters;
}

char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutLineEnd(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

char* PutColumn(char* out, Column column) {
  std::memcpy(out, &column, sizeof column);
  return out + sizeof column;
}

// Two columns with one store.
char* PutTwoColumns(char* out, Column first, Column second) {
  std::uint64_t pair = std::endian::native == std::endian::little
                           ? first | static_cast<std::uint64_t>(second) << 32
                           : static_cast<std::uint64_t>(first) << 32 | second;
  std::memcpy(out, &pair, sizeof pair);
  return out + sizeof pair;
}

char* PutColumns(char* out, const ColumnTable& table, const std::uint8_t* bytes, int n) {
  int i = 0;
  for (; i + 1 < n; i += 2) out = PutTwoColumns(out, table[bytes[i]], table[bytes[i + 1]]);
  if (i < n) out = PutColumn(out, table[bytes[i]]);
  return out;
}

const ColumnTable& ColumnsFor(std::int16_t radix) {
  if (radix == 8) return kOctalColumns;
  if (radix == 10) return kDecimalColumns;
  return kHexColumns;
}

#if defined(__SSE2__)
// The hexadecimal columns of a full line, computed sixteen at a time: each
// nibble becomes its digit, the digits are paired and two blanks go in
// front of each pair. Writes 64 bytes, four past the 60 of the columns.
char* PutHexLine(char* out, const std::uint8_t* line) {
  static_assert(kLineBytes == 15 && kColumnWidth * 16 <= kColumnWidth * kLineBytes + kStoreOverrun,
                "sixteen columns are stored for the fifteen of a line");
  // The fifteen bytes from two loads that stay inside the line.
  __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line));
  __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 7));
  __m128i bytes = _mm_or_si128(first, _mm_slli_si128(last, 7));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
  __m128i low = _mm_and_si128(bytes, nibble);
  // '0' + n, and 7 more for A to F.
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i letterGap = _mm_set1_epi8('A' - '0' - 10);
  high = _mm_add_epi8(_mm_add_epi8(high, zero), _mm_and_si128(_mm_cmpgt_epi8(high, nine), letterGap));
  low = _mm_add_epi8(_mm_add_epi8(low, zero), _mm_and_si128(_mm_cmpgt_epi8(low, nine), letterGap));
  __m128i pairsFirst = _mm_unpacklo_epi8(high, low);
  __m128i pairsLast = _mm_unpackhi_epi8(high, low);
  const __m128i blanks = _mm_set1_epi8(' ');
  __m128i* to = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(to, _mm_unpacklo_epi16(blanks, pairsFirst));
  _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(blanks, pairsFirst));
  _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(blanks, pairsLast));
  _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(blanks, pairsLast));
  return out + kColumnWidth * kLineBytes;
}
#else
char* PutHexLine(char* out, const std::uint8_t* line) { return PutColumns(out, kHexColumns, line, kLineBytes); }
#endif

// The characters the rendering of a line takes.
std::size_t RenderedSize(const PositionText& position, int n, std::int16_t radix, bool showChars,
                         bool repeatPending) {
  std::size_t size = static_cast<std::size_t>(kPositionWidth + position.highCount);
  size += 1 + (radix <= 10 ? 1 : 0) + static_cast<std::size_t>(kColumnWidth * n) + 2;
  if (repeatPending) size += kRepeatNote.size() + 2;
  if (showChars) size += kNameIndent.size() + static_cast<std::size_t>(kColumnWidth * n) + 2;
  return size;
}

// The lines of n bytes, straight into the channel's buffer: the room they
// take (and the overrun of wide stores) is reserved, so the buffer is flushed
// only when it lacks that.
[[gnu::always_inline]] inline void RenderLine(const std::uint8_t* bytes, int n, std::int64_t at,
                                              std::int16_t radix, bool showChars,
                                              bool repeatPending) {
  const PositionText& position = PositionOf(at);
  std::size_t size = RenderedSize(position, n, radix, showChars, repeatPending);
  char* start = platform::ReserveOutput(size + kStoreOverrun);
  char* out = start;
  if (repeatPending) out = PutLineEnd(PutText(out, kRepeatNote));
  out = PutPosition(out, position);
  *out++ = ':';
  if (radix <= 10) *out++ = ' ';
  if (radix == 16 && n == kLineBytes) {
    out = PutHexLine(out, bytes);
  } else {
    out = PutColumns(out, ColumnsFor(radix), bytes, n);
  }
  out = PutLineEnd(out);
  if (showChars) {
    out = PutText(out, kNameIndent);
    out = PutLineEnd(PutColumns(out, render.nameColumns, bytes, n));
  }
  assert(static_cast<std::size_t>(out - start) == size && "the rendering took what it reserved");
  platform::CommitOutput(size);
}

// A line shorter than 15 bytes, the last of a run: kept out of the full
// line's way. It takes the line's fields rather than the line, so that the
// full line's DumpLine need never be stored.
[[gnu::noinline, gnu::cold]] void RenderPartialLine(const std::uint8_t* bytes, int n,
                                                    std::int64_t at, std::int16_t radix,
                                                    bool showChars, bool repeatPending) {
  RenderLine(bytes, n, at, radix, showChars, repeatPending);
}

}  // namespace

void BuildCharNames() {
  for (int code = 0; code < 256; ++code) {
    char name[3] = {static_cast<char>(code), ' ', ' '};
    if (code <= 32) std::memcpy(name, kControlNames[code], sizeof name);
    if (code == 127) std::memcpy(name, "DEL", sizeof name);
    render.nameColumns[code] = ColumnOf(' ', name[0], name[1], name[2]);
  }
}

// A full line is rendered with its length known, so the columns are written
// without a count to test.
void WriteDumpLine(const DumpLine& line, std::int16_t radix, bool showChars, bool repeatPending) {
  assert(line.length >= 1 && line.length <= kLineBytes && "a line shows 1 to 15 bytes");
  if (line.length != kLineBytes) [[unlikely]] {
    RenderPartialLine(line.bytes, line.length, line.position, radix, showChars, repeatPending);
    return;
  }
  RenderLine(line.bytes, kLineBytes, line.position, radix, showChars, repeatPending);
}
