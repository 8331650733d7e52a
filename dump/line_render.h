// SPDX-License-Identifier: MIT
// Dump line rendering: the note on held-back lines, the byte line with its
// position and one column per byte in the chosen radix, and the line that
// names each byte's character; FormatNumber and the character-name table.
#pragma once

#include <cstdint>

#include "dump/dump_line.h"
#include "platform/base/counted_string.h"

// Fills the character-name table: each code's character and two blanks,
// the names of codes 0..32 and DEL for 127. Called once, before the first
// line.
void BuildCharNames();

// Picks the renderer of the run's lines: the one made for radix (16, 8 or
// 10) and for the character-name line on or off (showChars), on the fastest
// path this machine runs. Called when the run starts, before its first line.
void ChooseLineRenderer(std::int16_t radix, bool showChars);

// Writes one line on the output channel with the renderer chosen: the note
// on held-back lines first when one is pending, the byte line with its
// position and columns, and the character-name line when the run has it. It
// keeps no copy of the bytes, and reads none past the line's length: the
// scan keeps the line it compares the next one with.
void WriteDumpLine(const DumpLine& line);

// Writes count full lines that lie one after the other from first on, each
// 15 bytes and 15 positions past the one before: what WriteDumpLine writes
// for each in turn, the note in front of the first when it is pending.
void WriteDumpLines(const DumpLine& first, std::int64_t count);

// The note for held-back lines that no line follows: " - Above line
// repeated - " and a line end, as a line's pending note is written.
void WriteRepeatNote();

// value in radix (2..16) as exactly width (1..35) characters with zeros in
// front; "-" in front when negative; "*" in the first digit place when it
// does not fit.
constexpr CountedString<255> FormatNumber(std::int32_t value, std::int16_t width, std::int16_t radix);

inline constexpr char kDigits[] = "0123456789ABCDEF";

constexpr CountedString<255> FormatNumber(std::int32_t value, std::int16_t width, std::int16_t radix) {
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

// --- Seams for tests ---------------------------------------------------

// The ways a line can be rendered, each writing the same bytes: tables of
// columns in portable C++, and on x86-64 columns computed thirty-two bytes
// at a time with AVX2 instructions; the later in the list, the fewer
// instructions.
enum class RenderPath : std::uint8_t { Portable, Avx2 };
inline constexpr RenderPath kRenderPaths[] = {RenderPath::Portable, RenderPath::Avx2};

// Whether this build has the path and this machine can run it.
bool RenderPathAvailable(RenderPath path);

// The path ChooseLineRenderer takes its renderer from: the fastest one
// available, unless a test chose one.
RenderPath CurrentRenderPath();

// Renders with path, which must be available, from the next
// ChooseLineRenderer on.
void UseRenderPath(RenderPath path);
