// SPDX-License-Identifier: MIT
// The dump line rendering's path for x86-64 processors: the columns of a
// full line computed for the whole line at once with AVX2 instructions,
// where the processor has them (platform/process/processor.h). Only these functions
// are compiled for AVX2, so the build needs no instruction-set options and
// the program runs on any x86-64. A path is kept only where it takes at
// least a tenth fewer instructions a line than the one the machine would
// use without it (docs/performance.md). Everything here that is bound to
// x86-64 stands in this file; other machines build its stand-ins below.
#include "dump/line_render_lines.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "platform/process/processor.h"

namespace line_render {
namespace {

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
// constants; nothing changes them. Nothing writes them either, so the
// compiler, seeing the whole program, would fold them back into such
// constants: "used" keeps them data.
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

[[gnu::used]] constinit Avx2Repeats repeats{};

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

template <int kRadix, bool kShowChars>
struct Avx2FullLinesOf {
  [[gnu::target("avx2")]] static void Render(PositionText& position, const DumpLine& first,
                                             std::int64_t count) {
    PutFullLines<Avx2Columns, kRadix, kShowChars>(position, first, count);
  }
};

}  // namespace

bool Avx2Runs() { return platform::ProcessorRuns(platform::InstructionSet::Avx2); }

FullLinesRenderer Avx2FullLines(std::int16_t radix, bool showChars) {
  return RendererFor<Avx2FullLinesOf>(radix, showChars);
}

}  // namespace line_render

#else  // !__x86_64__

namespace line_render {

bool Avx2Runs() { return false; }

FullLinesRenderer Avx2FullLines(std::int16_t, bool) {
  assert(false && "the AVX2 path is built on x86-64 only");
  return nullptr;
}

}  // namespace line_render

#endif  // __x86_64__
