// SPDX-License-Identifier: MIT
// The scan.
#include "dump/scan.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "dump/byte_source.h"
#include "dump/line_render.h"
#include "platform/console/channel.h"

namespace {

// The run's counters, the line being gathered, the last line printed, and
// where the scan is. Positions are 64-bit so that inputs of 2 GiB and more
// are numbered right.
struct Scan {
  std::int32_t count;  // bytes still to show: the settings' count, 15 off a full line
  std::uint8_t currentLine[kLineBytes];
  std::int16_t lineLength;
  std::uint8_t previousLine[kLineBytes];
  std::int64_t linePosition;   // 1-based position of currentLine's first byte
  std::int64_t firstPosition;  // skip + 1: the position of the first line
  bool repeatPending;          // a full line was held back and its note is due
};
constinit Scan scan{};

// Runs of held-back lines are compared in stretches of this many lines
// before the line that ends a run is looked for.
constexpr std::int64_t kCompareLines = 64;

// Lines that are gathered before the count runs out: one more while it is
// positive.
std::int64_t LinesTheCountAllows() {
  std::int32_t count = scan.count;
  return count <= 0 ? 0 : (static_cast<std::int64_t>(count) + kLineBytes - 1) / kLineBytes;
}

// Where the run of held-back lines that begins at first, a line that repeats
// the last line printed, ends: at the first line before end that differs
// from the line before it, or at end. Kept out of line, so that its loop has
// the registers to itself rather than share them with the rendering's.
[[gnu::noinline]] const std::uint8_t* PastHeldBackRun(const std::uint8_t* first, const std::uint8_t* end) {
  const std::uint8_t* line = first + kLineBytes;
  while (line < end) {
    std::int64_t span = (end - line) < kCompareLines * kLineBytes ? (end - line) : kCompareLines * kLineBytes;
    if (std::memcmp(line, line - kLineBytes, static_cast<std::size_t>(span)) == 0) {
      line += span;
      continue;
    }
    // The first line that differs from the one before it lies in this span.
    while (std::memcmp(line, line - kLineBytes, kLineBytes) == 0) line += kLineBytes;
    break;
  }
  return line;
}

// Where the run of printed lines that begins at first, a line that is
// printed, ends: at the first line before end that repeats the line before
// it, or at end.
const std::uint8_t* PastPrintedRun(const std::uint8_t* first, const std::uint8_t* end) {
  const std::uint8_t* line = first + kLineBytes;
  while (line < end && std::memcmp(line, line - kLineBytes, kLineBytes) != 0) line += kLineBytes;
  return line;
}

// The whole lines that lie one after the other in bytes, in the input block
// or in the current line. Each is printed when it is the first of the run or
// differs from the last line printed, and held back otherwise. The lines
// fall into runs: lines printed, each differing from the one before, are
// handed to the rendering together; a run of held-back lines is passed in
// wide compares.
//
// Within the bytes, the last line printed is compared where it lies and the
// positions are counted from the first line; previousLine, linePosition,
// repeatPending and count are brought up to date on the way out.
void ScanLines(const std::uint8_t* bytes, std::int64_t length) {
  assert(length > 0 && length % kLineBytes == 0 && "whole lines");
  const std::uint8_t* end = bytes + length;
  const std::uint8_t* line = bytes;
  std::int64_t position = scan.linePosition;
  bool repeatPending = scan.repeatPending;
  const std::uint8_t* previous = scan.previousLine;
  // The first line of the run is always printed.
  bool compare = position != scan.firstPosition;
  while (line < end) {
    if (compare && std::memcmp(line, previous, kLineBytes) == 0) {
      const std::uint8_t* past = PastHeldBackRun(line, end);
      position += past - line;
      line = past;
      repeatPending = true;
      continue;
    }
    const std::uint8_t* past = PastPrintedRun(line, end);
    WriteDumpLines({line, kLineBytes, position, repeatPending}, (past - line) / kLineBytes);
    repeatPending = false;
    compare = true;
    previous = past - kLineBytes;
    position += past - line;
    line = past;
  }
  if (previous != scan.previousLine) std::memcpy(scan.previousLine, previous, kLineBytes);
  scan.repeatPending = repeatPending;
  // Every whole line counts, printed or held back.
  scan.count -= static_cast<std::int32_t>(length);
  scan.linePosition = position;
}

// The whole lines that lie in the pending stretch and that the count allows,
// taken straight from the block: the same lines, notes and counters as the
// byte steps of the line phase give. The stretch's last byte is left to
// them, so the next block is read, as there, before the line that ends in
// the block's last byte is written.
void ScanWholeLines() {
  ByteStretch pending = PendingBytes();
  std::int64_t lines = (pending.length - 1) / kLineBytes;
  std::int64_t allowed = LinesTheCountAllows();
  if (allowed < lines) lines = allowed;
  if (lines <= 0) return;
  ScanLines(pending.bytes, lines * kLineBytes);
  PassPendingBytes(static_cast<std::int32_t>(lines * kLineBytes));
}

// One byte of the line phase, once it lies within the file and the count
// wants it: gathered, and a full line printed or held back.
void GatherByte(std::uint8_t byte) {
  scan.currentLine[scan.lineLength++] = byte;
  if (scan.lineLength < kLineBytes) return;
  ScanLines(scan.currentLine, kLineBytes);
  scan.lineLength = 0;
}

}  // namespace

void RunScan(const RunSettings& settings) {
  ChooseLineRenderer(settings.radix, settings.showChars);
  scan.count = settings.count;
  scan.lineLength = 0;
  scan.firstPosition = static_cast<std::int64_t>(settings.skip) + 1;
  scan.linePosition = scan.firstPosition;
  scan.repeatPending = false;
  // No byte is fetched once the count is used up: a stream's next read
  // could wait for bytes that would not be shown.
  // Skip phase: the byte source passes over the bytes (SkipInput).
  if (scan.count > 0) SkipInput(settings.skip);

  // Line phase: whole lines straight from the block while they lie in it,
  // byte by byte across the block's edge and at the ends.
  for (;;) {
    if (scan.lineLength == 0) ScanWholeLines();
    if (scan.count <= 0) break;
    std::uint8_t byte = 0;
    if (!NextByte(byte)) break;
    GatherByte(byte);
  }

  // End of the run. An input that a failed read ended gets no end mark.
  if (scan.count > 0) {
    // The last, partial line is never compared; the note goes in front.
    if (scan.lineLength > 0) {
      WriteDumpLine({scan.currentLine, scan.lineLength, scan.linePosition, scan.repeatPending});
    } else if (scan.repeatPending) {
      WriteRepeatNote();
    }
    if (InputFailed()) return;
    platform::WriteText(" --- EOF --- ");
    platform::WriteLineEnd();
    return;
  }
  if (scan.repeatPending) WriteRepeatNote();
}
