// SPDX-License-Identifier: MIT
// A line of the dump as the scan hands it to the line rendering
// (dump/line_render.h): its bytes, how many of them to show, its position,
// and whether held-back lines came before it.
#pragma once

#include <cstdint>

// The bytes of a dump line: the scan gathers lines of this many, and every
// line but the last partial one is full.
inline constexpr int kLineBytes = 15;

// One line of the scan, as the rendering takes it.
struct DumpLine {
  const std::uint8_t* bytes;  // the line's bytes: read while it is written, not kept
  std::int16_t length;        // how many of them to show: 1..kLineBytes
  std::int64_t position;      // 1-based position of bytes[0] in the input
  bool repeatPending;         // held-back lines came before it: the note goes first
};
