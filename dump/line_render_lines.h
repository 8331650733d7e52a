// SPDX-License-Identifier: MIT
// The lines of the dump line rendering (dump/line_render.h) as each path
// writes them: the layout's texts and room, the pieces of a line around its
// columns, and full lines written straight into the output channel's
// buffer, for a set of columns a path supplies. The paths and their
// renderers:
//   dump/line_render.cpp         the column tables, the portable path and
//                                the partial line
//   dump/line_render_x86.cpp     the columns of x86-64 processors (AVX2)
//   dump/line_render_paths.cpp   the path in use and the run's renderers
//   dump/line_render_position.h  the position counter
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "dump/dump_line.h"
#include "dump/line_render_position.h"
#include "platform/console/channel.h"

namespace line_render {

inline constexpr std::string_view kRepeatNote = " - Above line repeated - ";
inline constexpr std::string_view kNameIndent = "          ";  // ten blanks
inline constexpr int kColumnWidth = 4;
inline constexpr int kLineColumns = kColumnWidth * kLineBytes;

inline constexpr const char* kControlNames[33] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS ", "HT ", "LF ",
    "VT ", "FF ", "CR ", "SO ", "SI ", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM ", "SUB", "ESC", "FS ", "GS ", "RS ", "US ", "SP "};
inline constexpr const char* kDeleteName = "DEL";

// The longest a rendering can be: note, byte line with the longest
// position (19 digits), name line, each with its line end.
inline constexpr std::size_t kLongestPosition = std::numeric_limits<std::int64_t>::digits10 + 1;
inline constexpr std::size_t kMostLineText =
    kRepeatNote.size() + 2 + kLongestPosition + 2 + kLineColumns + 2 + kNameIndent.size() + kLineColumns + 2;
// Wide stores may write up to this many bytes past the rendering's end; the
// room is reserved with it, the bytes are never committed.
inline constexpr std::size_t kStoreOverrun = 16;
// What a line reserves in the output channel's buffer, whatever it takes,
// and what lines that follow one another reserve at a time.
inline constexpr std::size_t kLineRoom = kMostLineText + kStoreOverrun;
inline constexpr std::size_t kLinesRoom = 8 * kLineRoom;
static_assert(kLinesRoom <= platform::kStagingRoom, "the room of lines fits the channel's staging room");

// The renderers of a run's full lines and of its partial line, made for its
// radix and name line on a path; each steps the run's position it is given.
using FullLinesRenderer = void (*)(PositionText& position, const DumpLine& first, std::int64_t count);
using PartialLineRenderer = void (*)(PositionText& position, const DumpLine& line);

// Renderers of the portable path (dump/line_render.cpp); its partial line
// serves every path: the same bytes, and no instructions worth saving, one
// a run at most.
FullLinesRenderer PortableFullLines(std::int16_t radix, bool showChars);
PartialLineRenderer PartialLine(std::int16_t radix, bool showChars);
// The AVX2 path (dump/line_render_x86.cpp): whether the build has it and
// the machine runs it, and its renderers of full lines.
bool Avx2Runs();
FullLinesRenderer Avx2FullLines(std::int16_t radix, bool showChars);

// Kind<kRadix, kShowChars>::Render for the run's radix (16, 8 or 10) and
// name line.
template <template <int, bool> class Kind>
auto RendererFor(std::int16_t radix, bool showChars) {
  switch (radix) {
    case 8: return showChars ? &Kind<8, true>::Render : &Kind<8, false>::Render;
    case 10: return showChars ? &Kind<10, true>::Render : &Kind<10, false>::Render;
    default:
      assert(radix == 16 && "the radix is 16, 8 or 10");
      return showChars ? &Kind<16, true>::Render : &Kind<16, false>::Render;
  }
}

// text at out as it stands; returns its end.
inline char* CopyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

inline char* PutLineEnd(char* out) {
  out[0] = '\r';
  out[1] = '\n';
  return out + 2;
}

// A line end and the ten blanks in front of the names, with one 16-byte
// store whose last four bytes the names write over.
inline constexpr char kLineEndAndIndent[] = "\r\n              ";
static_assert(sizeof kLineEndAndIndent == 16 + 1 && 2 + kNameIndent.size() + kColumnWidth == 16,
              "a line end, the indent and four blanks the names write over");

inline char* PutNameIndent(char* out) {
  std::memcpy(out, kLineEndAndIndent, 16);
  return out + 2 + kNameIndent.size();
}

// ":" and, in radix 8 and 10, a blank. The blank is stored in any case: the
// hexadecimal columns, which begin with blanks, write over it.
inline char* PutColon(char* out, bool blank) {
  std::memcpy(out, ": ", 2);
  return out + (blank ? 2 : 1);
}

inline char* PutNote(char* out) { return PutLineEnd(CopyText(out, kRepeatNote)); }

// --- Lines -------------------------------------------------------------
//
// A set of columns takes a line as its Load makes it from the line's 15
// bytes, reading no more, once for both lines; each of its functions Hex,
// Octal, Decimal and Names writes the 60 characters of the line's columns
// at out (and at most kStoreOverrun more) and returns out + 60.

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

// Full lines that lie one after the other from first on, written straight
// into the output channel's buffer: room for several of the longest lines
// is reserved at a time, so the buffer is flushed only when it lacks that,
// and the position is stepped in the loop's own copy of the run's.
template <class Columns, int kRadix, bool kShowChars>
[[gnu::always_inline]] inline void PutFullLines(PositionText& runPosition, const DumpLine& first,
                                                std::int64_t count) {
  PositionText position = runPosition;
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
  runPosition = position;
}

}  // namespace line_render
