// SPDX-License-Identifier: MIT
// Dump line rendering.
//
// Every byte takes four columns on both lines. The lines of a run are
// written by a renderer made for its radix and name line, chosen when the
// run starts, straight into the output channel's buffer. The columns come
// from tables of four characters per byte value (portable), or on x86-64
// are computed for the whole line at once with AVX2 instructions where the
// processor has them (platform/processor.h), so the build needs no
// instruction-set options and the program runs on any x86-64. A path is
// kept only where it takes at least a tenth fewer instructions a line than
// the one the machine would use without it (docs/performance.md). The
// position is kept as decimal digits from one line to the next.
#include "dump/line_render.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/channel.h"
#include "platform/processor.h"

namespace {

constexpr std::string_view kRepeatNote = " - Above line repeated - ";
constexpr std::string_view kNameIndent = "          ";  // ten blanks
constexpr int kColumnWidth = 4;
constexpr int kPositionWidth = 8;
constexpr int kLineColumns = kColumnWidth * kLineBytes;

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

constexpr const char* kControlNames[33] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS ",
                                           "HT ", "LF ", "VT ", "FF ", "CR ", "SO ", "SI ", "DLE", "DC1",
                                           "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM ", "SUB",
                                           "ESC", "FS ", "GS ", "RS ", "US ", "SP "};
constexpr const char* kDeleteName = "DEL";

// The longest a rendering can be: note, byte line with the longest
// position (19 digits), name line, each with its line end.
constexpr std::size_t kLongestPosition = std::numeric_limits<std::int64_t>::digits10 + 1;
constexpr std::size_t kMostLineText =
    kRepeatNote.size() + 2 + kLongestPosition + 2 + kLineColumns + 2 + kNameIndent.size() + kLineColumns + 2;
// Wide stores may write up to this many bytes past the rendering's end; the
// room is reserved with it, the bytes are never committed.
constexpr std::size_t kStoreOverrun = 16;
// What a line reserves in the output channel's buffer, whatever it takes,
// and what lines that follow one another reserve at a time.
constexpr std::size_t kLineRoom = kMostLineText + kStoreOverrun;
constexpr std::size_t kLinesRoom = 8 * kLineRoom;
static_assert(kLinesRoom <= platform::kStagingRoom, "the room of lines fits the channel's staging room");

// The position of the line last written, as decimal digits. Its last eight
// digits lie in one word, the units in the lowest byte, each digit held as
// 0xF6 + digit: a digit that passes 9 then carries into the next byte by
// plain addition, so the next line's position, 15 on, costs a few word
// operations instead of a conversion.
constexpr std::uint64_t kDigitBias = 0xF6F6F6F6F6F6F6F6ull;
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
// 0xF6 + digit less 0xC6 is '0' + digit, less 0xD6 for a 0 in front of
// the leading digit is ' ', with no borrow between the bytes.
constexpr std::uint64_t kBiasToCharacters = 0xC6C6C6C6C6C6C6C6ull;
constexpr std::uint64_t kZeroToBlank = 0x1010101010101010ull;
constexpr std::uint64_t kLineBytesAsDigits = 0x0105;
static_assert(kLineBytes < 100 && kLineBytesAsDigits == ((kLineBytes / 10) << 8 | kLineBytes % 10),
              "the line length is added as its tens and units digits");
constexpr std::int64_t kLowDigitsLimit = 100000000;  // eight digits

constexpr std::int64_t kLeastPosition = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMostPosition = std::numeric_limits<std::int64_t>::max();

struct PositionText {
  // The position the digits hold; at first none: no line lies there.
  std::int64_t value = kLeastPosition;
  // From this position on a step's digits are converted anew: the number
  // gains a digit there, or its eighth digit carries into the ones in front.
  // The least position makes every step convert: the digits of a position
  // below 0 stand for 0, and those of none stand for nothing.
  std::int64_t limit = kLeastPosition;
  std::uint64_t lowDigits = 0;  // the last eight digits, biased
  // Taken from the digits, gives the eight characters (kBiasToCharacters,
  // with blanks in front of the leading digit below 10^7).
  std::uint64_t subtrahend = kBiasToCharacters;
  int highCount = 0;  // digits in front of the eight, 0 below 10^8
  // Those digits (9.2 * 10^18 has 11 of them), stored as one 16-byte move
  // whose bytes past highCount the low digits overwrite.
  char highDigits[16] = {};
};
static_assert(sizeof(PositionText::lowDigits) == kPositionWidth,
              "the position's field is the word of low digits");

// 32 bytes of a repeated value, loaded as one AVX2 vector.
struct alignas(32) RepeatedBytes {
  std::uint8_t bytes[32];
};

template <class Value>
constexpr RepeatedBytes Repeat(Value value) {
  RepeatedBytes repeated{};
  for (std::size_t i = 0; i < sizeof repeated.bytes; ++i)
    repeated.bytes[i] =
        static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * (i % sizeof value)));
  return repeated;
}

// The AVX2 columns' vectors of a repeated value. GCC 12 builds such a
// constant from a general register, three instructions where a load from
// memory is one or none, so they are read from here rather than written as
// constants; nothing changes them.
struct Avx2Repeats {
  RepeatedBytes blanks = Repeat(' ');
  RepeatedBytes lowNibbles = Repeat(std::uint8_t{0x0F});
  RepeatedBytes deleteCodes = Repeat(std::uint8_t{127});
  RepeatedBytes spaceCodes = Repeat(std::uint8_t{32});
  RepeatedBytes fifteens = Repeat(std::uint8_t{15});
  // The octal and decimal columns' factors, masks and digit bases (below).
  RepeatedBytes octalSpread = Repeat(std::uint32_t{(1u << 2) | (1u << 13) | (1u << 24)});
  RepeatedBytes octalDigits = Repeat(std::uint32_t{0x07070300});
  RepeatedBytes columnBase = Repeat(std::uint32_t{0x30303020});
  RepeatedBytes tenth = Repeat(std::uint16_t{6554});
  RepeatedBytes hundredth = Repeat(std::uint16_t{656});
  RepeatedBytes tensWeight = Repeat(std::uint32_t{(1u << 16) - (10u << 24)});
  RepeatedBytes hundredsWeight = Repeat(std::uint32_t{(1u << 8) - (10u << 16)});
};

using FullLinesRenderer = void (*)(const DumpLine& first, std::int64_t count);
using PartialLineRenderer = void (*)(const DumpLine& line);

struct Render {
  // The character-name table of the portable renderer, each name
  // right-justified in a field of four: a blank and the name's three
  // characters.
  ColumnTable nameColumns;
  PositionText position;
  Avx2Repeats repeats;
  // The run's renderers of a full and of a partial line, made for its
  // radix and name line on the path in use; chosen before the first line.
  FullLinesRenderer fullLines;
  PartialLineRenderer partialLine;
  RenderPath path;
  bool pathChosen;  // the fastest available, or a test's
};
constinit Render render{};

// The digits of a position; one below 0 is written as 0. It runs for the
// first line, after held-back lines and once the digits reach their limit:
// kept out of line, so that the step of 15 stays in the lines' loop.
[[gnu::cold, gnu::noinline]] PositionText PositionAt(std::int64_t value) {
  PositionText text;
  std::int64_t shown = value < 0 ? 0 : value;
  std::int64_t low = shown % kLowDigitsLimit;
  std::int64_t high = shown / kLowDigitsLimit;

  std::uint64_t digits = 0;
  for (std::int64_t rest = low, place = 0; place < 8; ++place, rest /= 10)
    digits |= static_cast<std::uint64_t>(rest % 10) << (8 * place);
  text.lowDigits = digits + kDigitBias;

  char reversed[sizeof text.highDigits];
  int count = 0;
  for (std::int64_t rest = high; rest != 0; rest /= 10)
    reversed[count++] = static_cast<char>('0' + rest % 10);
  for (int i = 0; i < count; ++i) text.highDigits[i] = reversed[count - 1 - i];
  text.highCount = count;

  // The low digits' width, the units always counting, and the next power of
  // ten.
  int width = 1;
  std::int64_t power = 10;
  for (; width < kPositionWidth && power <= low; power *= 10) ++width;
  bool blanksInFront = high == 0 && width < kPositionWidth;
  text.subtrahend = kBiasToCharacters + (blanksInFront ? kZeroToBlank << (8 * width) : 0);
  // A step below 0 or one that would pass the largest position converts.
  constexpr std::int64_t kLastHigh = kMostPosition / kLowDigitsLimit;
  if (value < 0 || value > kMostPosition - kLineBytes) {
    text.limit = kLeastPosition;
  } else if (blanksInFront) {
    text.limit = power;
  } else {
    text.limit = high < kLastHigh ? (high + 1) * kLowDigitsLimit : kMostPosition;
  }
  text.value = value;
  return text;
}

// The next line's position, 15 on: the digits are stepped, and the bytes
// that passed 9 wrapped to 0..9 and carried into the next; they get their
// bias back. Where the number gains a digit or carries out of its low
// eight, it is converted.
inline void StepPosition(PositionText& text) {
  std::uint64_t sum = text.lowDigits + kLineBytesAsDigits;
  std::uint64_t wrapped = (~sum >> 7) & kLowBits;  // 1 where a digit wrapped: its top bit is clear
  text.lowDigits = sum + wrapped * 0xF6;
  text.value += kLineBytes;
  if (text.value >= text.limit) [[unlikely]]
    text = PositionAt(text.value);
}

// The position of a line: stepped when it is the next line's, converted
// after held-back lines and for the first line.
inline void SetLinePosition(PositionText& text, std::int64_t value) {
  if (static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(text.value) == kLineBytes) [[likely]] {
    StepPosition(text);
    return;
  }
  if (value != text.value) text = PositionAt(value);
}

// One instruction; a loop of shifts is not always seen as one once the
// rendering is inlined.
constexpr std::uint64_t ByteSwap(std::uint64_t word) { return __builtin_bswap64(word); }

// The line's position right-justified in eight characters; a longer number
// is written in full. Writes 16 bytes from out whatever its length.
char* PutPosition(char* out, const PositionText& text) {
  if (text.highCount != 0) [[unlikely]] {
    std::memcpy(out, text.highDigits, sizeof text.highDigits);
    out += text.highCount;
  }
  std::uint64_t characters = text.lowDigits - text.subtrahend;
  // The leading digit lies in the highest byte: first in memory.
  if constexpr (std::endian::native == std::endian::little) characters = ByteSwap(characters);
  std::memcpy(out, &characters, sizeof characters);
  return out + sizeof characters;
}

// text at out as it stands; returns its end.
char* CopyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* PutLineEnd(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// A line end and the ten blanks in front of the names, with one 16-byte
// store whose last four bytes the names write over.
constexpr char kLineEndAndIndent[] = "\r\n              ";
static_assert(sizeof kLineEndAndIndent == 16 + 1 && 2 + kNameIndent.size() + kColumnWidth == 16,
              "a line end, the indent and four blanks the names write over");

char* PutNameIndent(char* out) {
  std::memcpy(out, kLineEndAndIndent, 16);
  return out + 2 + kNameIndent.size();
}

// ":" and, in radix 8 and 10, a blank. The blank is stored in any case: the
// hexadecimal columns, which begin with blanks, write over it.
char* PutColon(char* out, bool blank) {
  std::memcpy(out, ": ", 2);
  return out + (blank ? 2 : 1);
}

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

// --- The columns of a full line --------------------------------------------
//
// Each set of columns takes a line as its Load makes it from the line's 15
// bytes, reading no more, once for both lines; each of its functions writes
// the 60 characters of the line's columns at out (and at most kStoreOverrun
// more) and returns out + 60.

struct PortableColumns {
  using Line = const std::uint8_t*;
  static Line Load(const std::uint8_t* bytes) { return bytes; }
  static char* Hex(char* out, Line line) { return PutTableColumns(out, kHexColumns, line); }
  static char* Octal(char* out, Line line) { return PutTableColumns(out, kOctalColumns, line); }
  static char* Decimal(char* out, Line line) { return PutTableColumns(out, kDecimalColumns, line); }
  static char* Names(char* out, Line line) { return PutTableColumns(out, render.nameColumns, line); }

  // The byte columns in radix, the line end and indent, and the names, the
  // tables read with each byte once: what the functions above write one
  // after the other.
  template <int kRadix>
  static char* ColumnsAndNames(char* out, Line line) {
    const ColumnTable& table = kRadix == 8 ? kOctalColumns : kRadix == 10 ? kDecimalColumns : kHexColumns;
    char* names = PutNameIndent(out + kLineColumns);
    PutTwoTablesColumns(out, table, names, render.nameColumns, line);
    return names + kLineColumns;
  }
};

#if defined(__x86_64__)

// The loads and stores of 16 bytes (SSE2, part of every x86-64) that the
// AVX2 columns share.

// The line in sixteen lanes: bytes 0 to 7, then bytes 7 to 14, from two
// 8-byte loads that stay inside the line. Columns 0 to 7 come from the low
// half, 7 to 14 from the high half; column 7 is stored twice, the same text.
inline __m128i LoadLine(const std::uint8_t* line) {
  __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line));
  __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 7));
  return _mm_unpacklo_epi64(first, last);
}

// A line as the AVX2 columns take it: its bytes where they lie, and in the
// lanes of LoadLine.
struct LoadedLine {
  const std::uint8_t* bytes;
  __m128i lanes;
};

// Columns 0-3 and 4-7 of the low half, 7-10 and 11-14 of the high one.
inline char* StoreSplitColumns(char* out, __m128i first, __m128i second, __m128i third, __m128i fourth) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), second);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 28), third);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 44), fourth);
  return out + kLineColumns;
}

// The names of the codes 0 to 32 and 127 for the AVX2 columns, one
// character of the name per lane of 16: the low table for the codes 0 to 15,
// the high one for 16 to 31, looked up by the code's low four bits; the
// name's character of SP and DEL in every byte.
struct alignas(32) NameLanes {
  char low[32];
  char high[32];
  char space[32];
  char del[32];
};

// The character of the name of code (0..32 or 127) at place 0, 1 or 2.
constexpr char NameCharacter(int code, int place) {
  return code == 127 ? kDeleteName[place] : kControlNames[code][place];
}

// Lane 0 holds the names' characters at lowPlace, lane 1 at highPlace; a
// place of -1 is a lane of blanks.
constexpr NameLanes MakeNameLanes(int lowPlace, int highPlace) {
  NameLanes lanes{};
  for (int i = 0; i < 32; ++i) {
    int place = i < 16 ? lowPlace : highPlace;
    int code = i % 16;
    lanes.low[i] = place < 0 ? ' ' : NameCharacter(code, place);
    lanes.high[i] = place < 0 ? ' ' : NameCharacter(16 + code, place);
    lanes.space[i] = place < 0 ? ' ' : NameCharacter(32, place);
    lanes.del[i] = place < 0 ? ' ' : NameCharacter(127, place);
  }
  return lanes;
}

// The sixteen digits in both lanes.
alignas(32) constexpr char kHexDigitLanes[] = "0123456789ABCDEF0123456789ABCDEF";

// A name column is a blank and three characters: lanes of the first and
// third characters, and lanes of blanks and the second characters.
constexpr NameLanes kFirstAndThird = MakeNameLanes(0, 2);
constexpr NameLanes kBlankAndSecond = MakeNameLanes(-1, 1);

[[gnu::target("avx2")]] inline __m256i LoadLanes(const char* lanes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

[[gnu::target("avx2")]] inline __m256i LoadRepeated(const RepeatedBytes& repeated) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(repeated.bytes));
}

// The characters of the codes 0 to 32 from the lanes: by the low four bits
// from the low or the high table, SP put in by compare. What the other
// codes get is not used.
[[gnu::target("avx2")]] inline __m256i NameCharactersOf(const NameLanes& lanes, __m256i codes, __m256i upper,
                                                        __m256i isSpace) {
  __m256i low = _mm256_shuffle_epi8(LoadLanes(lanes.low), codes);
  __m256i high = _mm256_shuffle_epi8(LoadLanes(lanes.high), codes);
  __m256i name = _mm256_blendv_epi8(low, high, upper);
  return _mm256_blendv_epi8(name, LoadLanes(lanes.space), isSpace);
}

// Eight bytes to their eight octal columns, one per 32-bit lane: the byte
// times 2^2 + 2^13 + 2^24 holds three copies of it that do not overlap, with
// its top two bits in the second byte, the middle three in the third and the
// low three in the fourth.
[[gnu::target("avx2")]] inline void PutOctalEight(char* out, const std::uint8_t* bytes) {
  const Avx2Repeats& repeats = render.repeats;
  __m256i values = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
  __m256i spread = _mm256_mullo_epi32(values, LoadRepeated(repeats.octalSpread));
  __m256i digits = _mm256_and_si256(spread, LoadRepeated(repeats.octalDigits));
  __m256i column = _mm256_or_si256(digits, LoadRepeated(repeats.columnBase));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), column);
}

// Eight bytes to their eight decimal columns, one per 32-bit lane: with
// q = v/10 and h = v/100 (multiplications that are exact for 0..255), the
// column's digits h, t = q - 10 h and u = v - 10 q at bytes 1, 2 and 3 sum
// to 2^24 v + q (2^16 - 10 * 2^24) + h (2^8 - 10 * 2^16), modulo 2^32.
[[gnu::target("avx2")]] inline void PutDecimalEight(char* out, const std::uint8_t* bytes) {
  const Avx2Repeats& repeats = render.repeats;
  __m256i values = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
  __m256i tens = _mm256_mulhi_epu16(values, LoadRepeated(repeats.tenth));
  __m256i hundreds = _mm256_mulhi_epu16(values, LoadRepeated(repeats.hundredth));
  __m256i column = _mm256_add_epi32(_mm256_slli_epi32(values, 24),
                                    _mm256_mullo_epi32(tens, LoadRepeated(repeats.tensWeight)));
  column = _mm256_add_epi32(column, _mm256_mullo_epi32(hundreds, LoadRepeated(repeats.hundredsWeight)));
  column = _mm256_add_epi32(column, LoadRepeated(repeats.columnBase));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), column);
}

struct Avx2Columns {
  using Line = LoadedLine;
  static Line Load(const std::uint8_t* bytes) { return {bytes, LoadLine(bytes)}; }

  [[gnu::target("avx2")]] static char* Hex(char* out, Line line) {
    const Avx2Repeats& repeats = render.repeats;
    // Lane 0 holds bytes 0 to 7 twice, lane 1 bytes 7 to 14 twice; shifting
    // the first copy of each by four puts the high nibbles in front of the
    // low ones.
    __m256i twice = _mm256_permute4x64_epi64(_mm256_castsi128_si256(line.lanes), 0x50);
    __m256i nibbles = _mm256_and_si256(_mm256_srlv_epi64(twice, _mm256_set_epi64x(0, 4, 0, 4)),
                                       LoadRepeated(repeats.lowNibbles));
    __m256i digits = _mm256_shuffle_epi8(LoadLanes(kHexDigitLanes), nibbles);
    // Each high digit beside its low digit, then two blanks in front.
    const __m256i pairOrder = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                               0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    __m256i pairs = _mm256_shuffle_epi8(digits, pairOrder);
    __m256i blanks = LoadRepeated(repeats.blanks);
    __m256i front = _mm256_unpacklo_epi16(blanks, pairs);  // columns 0-3 | 7-10
    __m256i back = _mm256_unpackhi_epi16(blanks, pairs);   // columns 4-7 | 11-14
    return StoreSplitColumns(out, _mm256_castsi256_si128(front), _mm256_castsi256_si128(back),
                             _mm256_extracti128_si256(front, 1), _mm256_extracti128_si256(back, 1));
  }

  // From the bytes where they lie, eight and eight.
  [[gnu::target("avx2")]] static char* Octal(char* out, Line line) {
    PutOctalEight(out, line.bytes);
    PutOctalEight(out + 7 * kColumnWidth, line.bytes + 7);
    return out + kLineColumns;
  }

  [[gnu::target("avx2")]] static char* Decimal(char* out, Line line) {
    PutDecimalEight(out, line.bytes);
    PutDecimalEight(out + 7 * kColumnWidth, line.bytes + 7);
    return out + kLineColumns;
  }

  // The codes in both lanes; the characters of the names and of the other
  // codes (the code itself, then blanks) in byte lanes, blended by which
  // codes are named; then each column's four bytes gathered from the lanes.
  [[gnu::target("avx2")]] static char* Names(char* out, Line line) {
    const Avx2Repeats& repeats = render.repeats;
    __m256i codes = _mm256_broadcastsi128_si256(line.lanes);
    __m256i blanks = LoadRepeated(repeats.blanks);
    __m256i isDelete = _mm256_cmpeq_epi8(codes, LoadRepeated(repeats.deleteCodes));
    __m256i spaces = LoadRepeated(repeats.spaceCodes);
    __m256i isSpace = _mm256_cmpeq_epi8(codes, spaces);
    __m256i upToSpace = _mm256_cmpeq_epi8(_mm256_min_epu8(codes, spaces), codes);
    // 16 and above (signed): the codes 16 to 31 take the high table.
    __m256i upper = _mm256_cmpgt_epi8(codes, LoadRepeated(repeats.fifteens));
    __m256i firstAndThird = NameCharactersOf(kFirstAndThird, codes, upper, isSpace);
    firstAndThird = _mm256_blendv_epi8(_mm256_blend_epi32(codes, blanks, 0xF0), firstAndThird, upToSpace);
    firstAndThird = _mm256_blendv_epi8(firstAndThird, LoadLanes(kFirstAndThird.del), isDelete);
    __m256i blankAndSecond = NameCharactersOf(kBlankAndSecond, codes, upper, isSpace);
    blankAndSecond = _mm256_blendv_epi8(blanks, blankAndSecond, upToSpace);
    blankAndSecond = _mm256_blendv_epi8(blankAndSecond, LoadLanes(kBlankAndSecond.del), isDelete);
    // Lane 0: the words of blank and first character; lane 1: of second and
    // third. Then words 0-3 of both lanes side by side in lane 0, 4-7 in
    // lane 1, and each column's two words together.
    __m256i first = _mm256_unpacklo_epi8(blankAndSecond, firstAndThird);  // bytes 0 to 7
    __m256i last = _mm256_unpackhi_epi8(blankAndSecond, firstAndThird);   // bytes 7 to 14
    const __m256i wordOrder = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                               0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    first = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(first, 0xD8), wordOrder);
    last = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(last, 0xD8), wordOrder);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 7 * kColumnWidth), last);
    return out + kLineColumns;
  }
};

#endif  // __x86_64__

// --- Lines -------------------------------------------------------------

template <class Columns, int kRadix>
[[gnu::always_inline]] inline char* PutByteColumns(char* out, typename Columns::Line line) {
  if constexpr (kRadix == 8) {
    return Columns::Octal(out, line);
  } else if constexpr (kRadix == 10) {
    return Columns::Decimal(out, line);
  } else {
    return Columns::Hex(out, line);
  }
}

// A full line's byte line and name line at out, once the caller has
// written any note; returns their end.
template <class Columns, int kRadix, bool kShowChars>
[[gnu::always_inline]] inline char* PutFullLine(char* out, const std::uint8_t* bytes,
                                                const PositionText& position) {
  typename Columns::Line line = Columns::Load(bytes);
  out = PutColon(PutPosition(out, position), kRadix <= 10);
  if constexpr (kShowChars && requires { Columns::template ColumnsAndNames<kRadix>(out, line); }) {
    return PutLineEnd(Columns::template ColumnsAndNames<kRadix>(out, line));
  }
  out = PutByteColumns<Columns, kRadix>(out, line);
  if constexpr (!kShowChars) return PutLineEnd(out);
  return PutLineEnd(Columns::Names(PutNameIndent(out), line));
}

char* PutNote(char* out) { return PutLineEnd(CopyText(out, kRepeatNote)); }

// Full lines that lie one after the other from first on, written straight
// into the output channel's buffer: room for several of the longest lines
// is reserved at a time, so the buffer is flushed only when it lacks that,
// and the position is stepped in the loop's own copy of it.
template <class Columns, int kRadix, bool kShowChars>
[[gnu::always_inline]] inline void PutFullLines(const DumpLine& first, std::int64_t count) {
  PositionText position = render.position;
  SetLinePosition(position, first.position);
  char* start = platform::ReserveOutput(kLinesRoom);
  char* out = start;
  if (first.repeatPending) out = PutNote(out);
  const std::uint8_t* bytes = first.bytes;
  for (;;) {
    out = PutFullLine<Columns, kRadix, kShowChars>(out, bytes, position);
    assert(out - start <= static_cast<std::ptrdiff_t>(kLinesRoom - kStoreOverrun) &&
           "the lines took no more than their room");
    if (--count == 0) break;
    bytes += kLineBytes;
    StepPosition(position);
    if (start + (kLinesRoom - kLineRoom) < out) [[unlikely]] {
      platform::CommitOutput(static_cast<std::size_t>(out - start));
      start = out = platform::ReserveOutput(kLinesRoom);
    }
  }
  platform::CommitOutput(static_cast<std::size_t>(out - start));
  render.position = position;
}

// A line shorter than 15 bytes, the last of a run: the same columns, made
// for the line padded with zeros, of which the first n are kept.
template <class Columns, int kRadix, bool kShowChars>
[[gnu::always_inline]] inline void PutPartialLine(const DumpLine& partial) {
  std::uint8_t padded[kLineBytes] = {};
  std::memcpy(padded, partial.bytes, static_cast<std::size_t>(partial.length));
  typename Columns::Line line = Columns::Load(padded);
  char byteColumns[kLineColumns + kStoreOverrun];
  char nameColumns[kLineColumns + kStoreOverrun];
  PutByteColumns<Columns, kRadix>(byteColumns, line);
  if constexpr (kShowChars) Columns::Names(nameColumns, line);
  std::size_t kept = static_cast<std::size_t>(kColumnWidth * partial.length);

  SetLinePosition(render.position, partial.position);
  char* start = platform::ReserveOutput(kLineRoom);
  char* out = start;
  if (partial.repeatPending) out = PutNote(out);
  out = PutColon(PutPosition(out, render.position), kRadix <= 10);
  out = PutLineEnd(CopyText(out, {byteColumns, kept}));
  if constexpr (kShowChars) out = PutLineEnd(CopyText(CopyText(out, kNameIndent), {nameColumns, kept}));
  assert(out - start <= static_cast<std::ptrdiff_t>(kMostLineText) && "the line took no more than its room");
  platform::CommitOutput(static_cast<std::size_t>(out - start));
}

// --- The paths: each path's lines compiled for its instruction set ------

struct PortablePath {
  template <int kRadix, bool kShowChars>
  static void FullLines(const DumpLine& first, std::int64_t count) {
    PutFullLines<PortableColumns, kRadix, kShowChars>(first, count);
  }
  template <int kRadix, bool kShowChars>
  [[gnu::cold]] static void PartialLine(const DumpLine& line) {
    PutPartialLine<PortableColumns, kRadix, kShowChars>(line);
  }
};

#if defined(__x86_64__)
struct Avx2Path {
  template <int kRadix, bool kShowChars>
  [[gnu::target("avx2")]] static void FullLines(const DumpLine& first, std::int64_t count) {
    PutFullLines<Avx2Columns, kRadix, kShowChars>(first, count);
  }
};
#endif  // __x86_64__

// A path's renderers made for radix and the name line. The partial line,
// one a run at most, is the portable path's on every path: the same bytes,
// and no instructions worth saving.
template <class Path, int kRadix, bool kShowChars>
void SetRenderers() {
  render.fullLines = &Path::template FullLines<kRadix, kShowChars>;
  render.partialLine = &PortablePath::PartialLine<kRadix, kShowChars>;
}

template <class Path>
void SetPathRenderers(std::int16_t radix, bool showChars) {
  switch (radix) {
    case 8: return showChars ? SetRenderers<Path, 8, true>() : SetRenderers<Path, 8, false>();
    case 10: return showChars ? SetRenderers<Path, 10, true>() : SetRenderers<Path, 10, false>();
    default:
      assert(radix == 16 && "the radix is 16, 8 or 10");
      return showChars ? SetRenderers<Path, 16, true>() : SetRenderers<Path, 16, false>();
  }
}

// The fastest path the machine has, unless one was chosen; the paths stand
// in the order of their speed.
RenderPath PathInUse() {
  if (render.pathChosen) return render.path;
  RenderPath fastest = RenderPath::Portable;
  for (RenderPath path : kRenderPaths)
    if (RenderPathAvailable(path)) fastest = path;
  render.path = fastest;
  render.pathChosen = true;
  return fastest;
}

}  // namespace

bool RenderPathAvailable(RenderPath path) {
  switch (path) {
    case RenderPath::Portable: return true;
#if defined(__x86_64__)
    case RenderPath::Avx2: return platform::ProcessorRuns(platform::InstructionSet::Avx2);
#else
    case RenderPath::Avx2: return false;
#endif
  }
  return false;
}

RenderPath CurrentRenderPath() { return PathInUse(); }

void UseRenderPath(RenderPath path) {
  assert(RenderPathAvailable(path) && "a path the machine can run");
  render.path = path;
  render.pathChosen = true;
}

void BuildCharNames() {
  for (int code = 0; code < 256; ++code) {
    char name[3] = {static_cast<char>(code), ' ', ' '};
    if (code <= 32) std::memcpy(name, kControlNames[code], sizeof name);
    if (code == 127) std::memcpy(name, kDeleteName, sizeof name);
    render.nameColumns[code] = ColumnOf(' ', name[0], name[1], name[2]);
  }
}

void ChooseLineRenderer(std::int16_t radix, bool showChars) {
  switch (PathInUse()) {
    case RenderPath::Portable: return SetPathRenderers<PortablePath>(radix, showChars);
#if defined(__x86_64__)
    case RenderPath::Avx2: return SetPathRenderers<Avx2Path>(radix, showChars);
#else
    case RenderPath::Avx2: break;
#endif
  }
  assert(false && "the path is available");
}

// A full line goes to the run's renderer of full lines, made for its radix
// and name line, so its columns are written without a count or a choice to
// test.
void WriteDumpLine(const DumpLine& line) {
  assert(line.length >= 1 && line.length <= kLineBytes && "a line shows 1 to 15 bytes");
  assert(render.fullLines != nullptr && "ChooseLineRenderer runs before the first line");
  if (line.length == kLineBytes) [[likely]] {
    render.fullLines(line, 1);
    return;
  }
  render.partialLine(line);
}

void WriteRepeatNote() {
  platform::WriteText(kRepeatNote);
  platform::WriteLineEnd();
}

void WriteDumpLines(const DumpLine& first, std::int64_t count) {
  assert(first.length == kLineBytes && count >= 1 && "one full line or more");
  assert(render.fullLines != nullptr && "ChooseLineRenderer runs before the first line");
  render.fullLines(first, count);
}
