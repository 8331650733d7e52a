// Dump line rendering: the note on held-back lines, the byte line with its
// position and one column per byte in the chosen radix, and the line that
// names each byte's character; FormatNumber and the character-name table.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"

// Fills the character-name table: each code's character and two blanks,
// the names of codes 0..32 and DEL for 127. Called once, before the first
// line.
void BuildCharNames();

// The entry of the character-name table for a code: three characters.
const CountedString<3>& CharName(std::uint8_t code);

// Writes the first n (1..15) bytes of the scan's current line: the note when
// one is pending, the byte line, and the character-name line when it is
// asked for; then copies the current line to the previous one.
void WriteDumpLine(std::int16_t n);

// WriteDumpLine for a full line of 15 bytes that the scan takes straight from
// the input block: the same text, and the line left in both the current and
// the previous line.
void WriteWholeLine(const std::uint8_t* line);

// value in radix (2..16) as exactly width (1..35) characters with zeros in
// front; "-" in front when negative; "*" in the first digit place when it
// does not fit.
constexpr CountedString<255> FormatNumber(std::int32_t value, std::int16_t width,
                                          std::int16_t radix);

// Two upper-case hexadecimal digits on the output channel.
void WriteHexByte(std::uint8_t byte);

inline constexpr char kDigits[] = "0123456789ABCDEF";

constexpr CountedString<255> FormatNumber(std::int32_t value, std::int16_t width,
                                          std::int16_t radix) {
  CountedString<255> text;
  for (int i = 0; i < width; ++i) text.Append('0');
  // The magnitude of -2147483648 fits in 64 bits.
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  int first = 1;
  if (value < 0) {
    text.SetAt(1, '-');
    first = 2;
  }
  int place = width;
  while (magnitude != 0 && place >= first) {
    text.SetAt(place, kDigits[magnitude % radix]);
    magnitude /= radix;
    --place;
  }
  if (magnitude != 0 && first <= width) text.SetAt(first, '*');
  return text;
}
