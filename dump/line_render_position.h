// SPDX-License-Identifier: MIT
// The position counter of the dump lines: a line's position as the decimal
// digits it is written with, stepped 15 on from one line to the next with a
// few word operations, and converted anew only where the number gains a
// digit or carries out of its last eight. Part of the line rendering
// (dump/line_render.h), shared by its paths.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dump/dump_line.h"

namespace line_render {

// The width of the position's field; a longer number widens the line.
inline constexpr int kPositionWidth = 8;

// The position of a line, as decimal digits. Its last eight
// digits lie in one word, the units in the lowest byte, each digit held as
// 0xF6 + digit: a digit that passes 9 then carries into the next byte by
// plain addition, so the next line's position, 15 on, costs a few word
// operations instead of a conversion.
inline constexpr std::uint64_t kDigitBias = 0xF6F6F6F6F6F6F6F6ull;
inline constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
// 0xF6 + digit less 0xC6 is '0' + digit, less 0xD6 for a 0 in front of
// the leading digit is ' ', with no borrow between the bytes.
inline constexpr std::uint64_t kBiasToCharacters = 0xC6C6C6C6C6C6C6C6ull;
inline constexpr std::uint64_t kZeroToBlank = 0x1010101010101010ull;
inline constexpr std::uint64_t kLineBytesAsDigits = 0x0105;
static_assert(kLineBytes < 100 && kLineBytesAsDigits == ((kLineBytes / 10) << 8 | kLineBytes % 10),
              "the line length is added as its tens and units digits");
inline constexpr std::int64_t kLowDigitsLimit = 100000000;  // eight digits

inline constexpr std::int64_t kLeastPosition = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kMostPosition = std::numeric_limits<std::int64_t>::max();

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

// The digits of a position; one below 0 is written as 0. It runs for the
// first line, after held-back lines and once the digits reach their limit:
// kept out of line, so that the step of 15 stays in the lines' loop.
[[gnu::cold, gnu::noinline]] PositionText PositionAt(std::int64_t value);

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
inline char* PutPosition(char* out, const PositionText& text) {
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

}  // namespace line_render
