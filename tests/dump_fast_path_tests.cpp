// SPDX-License-Identifier: MIT
// The scan's fast paths against the byte-at-a-time rules: whole lines taken
// straight from the block, skipped stretches, runs of held-back lines
// compared in wide steps, the position kept as digits, and the columns
// computed a line at a time on every rendering path the machine has. Each
// is checked where it meets the slow path: block edges, the end of the
// file, SKIP and the count ending inside or at the edge of a block, repeats
// ending there, and pipes.
#include "dump/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "dump/byte_source.h"
#include "dump/line_render.h"
#include "dump_run.h"
#include "platform/console/channel.h"
#include "platform/files/files.h"
#include "test_support.h"

namespace {

using dump_run::ReferenceLines;
using test_support::TempDir;

// The input's block, as the byte source reads it.
constexpr std::size_t kBlock = kBlockSize;
// The whole lines in a block: the next line lies across its edge.
constexpr std::int32_t kLinesInABlock = kBlockSize / kLineBytes;

struct ScanRun {
  std::int32_t count;
  std::int32_t skip;
  bool showChars;
  std::int16_t radix;
};

// The dump as the rules describe it, written independently of the program:
// lines of 15 from SKIP on, the first always shown, a full line equal to the
// one before held back, the note before the next line shown or at the end,
// the end mark when the input ends while bytes are still wanted.
std::string ReferenceDump(const std::string& input, const ScanRun& run) {
  std::string text;
  std::int64_t wanted = run.count;
  std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(run.skip), input.size());
  std::int64_t position = static_cast<std::int64_t>(run.skip) + 1;
  std::string previous;
  bool first = true;
  bool pending = false;
  bool partial = false;
  while (wanted > 0 && at < input.size()) {
    std::string line = input.substr(at, 15);
    if (line.size() < 15) {
      text += ReferenceLines(line, position, pending, run.showChars, run.radix);
      pending = false;
      partial = true;
      break;
    }
    wanted -= 15;
    if (first || line != previous) {
      text += ReferenceLines(line, position, pending, run.showChars, run.radix);
      pending = false;
      previous = line;
    } else {
      pending = true;
    }
    first = false;
    position += 15;
    at += 15;
  }
  if (pending && !partial) text += " - Above line repeated - \r\n";
  if (wanted > 0) text += " --- EOF --- \r\n";
  return text;
}

RunSettings SettingsOf(const ScanRun& run) {
  RunSettings settings{};
  settings.count = run.count;
  settings.skip = run.skip;
  settings.showChars = run.showChars;
  settings.radix = run.radix;
  return settings;
}

std::string ScanOf(const std::string& input, const ScanRun& run, bool throughPipe) {
  return throughPipe ? dump_run::PipedDumpOf(input, SettingsOf(run))
                     : dump_run::DumpOf(input, SettingsOf(run));
}

std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<char>(seed >> 23);
  }
  return bytes;
}

std::string LineOf(char first) {
  std::string line(15, first);
  for (int i = 1; i < 15; ++i) line[i] = static_cast<char>(first + 3 * i);
  return line;
}

// Line-sized pieces from offset on: `times` copies of each line.
std::string RunsOfLines(std::size_t offset, const std::vector<std::pair<std::string, std::size_t>>& runs,
                        std::size_t size) {
  std::string bytes = RandomBytes(offset, 7);
  for (const auto& [line, times] : runs)
    for (std::size_t i = 0; i < times; ++i) bytes += line;
  bytes.resize(size, 'z');
  return bytes;
}

struct Shape {
  const char* what;
  std::string input;
};

// Inputs whose lines, runs and ends fall on or next to the block edges.
std::vector<Shape> EdgeShapes() {
  const std::size_t size = 2 * kBlock + 7;
  // With SKIP 5 a line ends at the block edge (a block less 5 bytes is
  // whole lines).
  static_assert((kBlockSize - 5) % kLineBytes == 0, "SKIP 5 puts a line's end on the block edge");
  const std::size_t linesToEdge = (kBlock - 5) / 15;
  return {
      {"random", RandomBytes(size, 1)},
      {"zeros", std::string(size, '\0')},
      {"a run ending at the first block edge after SKIP 5",
       RunsOfLines(5, {{LineOf('a'), linesToEdge}, {LineOf('b'), 40}, {LineOf('c'), 3000}}, size)},
      {"a run ending on the line across the edge",
       RunsOfLines(0, {{LineOf('d'), kLinesInABlock + 1}, {LineOf('e'), 1}, {LineOf('d'), 2000}}, size)},
      {"a run ending right before the line across the edge",
       RunsOfLines(0, {{LineOf('f'), kLinesInABlock}, {LineOf('g'), 2}, {LineOf('f'), 2000}}, size)},
      {"runs of two lines, alternating",
       RunsOfLines(0,
                   {{LineOf('h'), 2}, {LineOf('i'), 2}, {LineOf('h'), 2}, {LineOf('i'), 2 * kLinesInABlock}},
                   size)},
      {"every byte value in every column",
       [] {
         std::string bytes;
         for (int i = 0; i < 256 * 15; ++i) bytes += static_cast<char>((i * 17 + i / 256) & 0xFF);
         return bytes + RandomBytes(kBlock, 3);
       }()},
  };
}

// Each of these runs on every rendering path the machine has.
class DumpFastPath : public dump_run::EveryRenderPath {};

TEST_P(DumpFastPath, AgreesWithTheRulesAtBlockEdges) {
  const std::int32_t skips[] = {0,
                                1,
                                5,
                                14,
                                15,
                                16,
                                kBlockSize - 15,
                                kBlockSize - 10,
                                kBlockSize - 5,
                                kBlockSize - 1,
                                kBlockSize,
                                kBlockSize + 1,
                                2 * kBlockSize,
                                2 * kBlockSize + 7};
  const std::int32_t counts[] = {
      INT_MAX, kBlockSize - 5, kBlockSize - 4, kBlockSize + 10, kLineBytes * (kLinesInABlock + 1), 1};
  for (const Shape& shape : EdgeShapes()) {
    for (std::int32_t skip : skips) {
      for (std::int32_t count : counts) {
        ScanRun run{count, skip, true, 16};
        std::string want = ReferenceDump(shape.input, run);
        EXPECT_EQ(ScanOf(shape.input, run, false), want)
            << shape.what << ", skip " << skip << ", count " << count;
      }
    }
  }
}

// The ends of the file around a block edge, in every radix and with both
// line kinds, from a file and through a pipe.
TEST_P(DumpFastPath, AgreesWithTheRulesAtTheEndOfTheFile) {
  const std::size_t sizes[] = {0,          14,     15,         16,          kBlock - 16,    kBlock - 15,
                               kBlock - 1, kBlock, kBlock + 1, kBlock + 14, 2 * kBlock + 5, 3 * kBlock};
  const ScanRun runs[] = {
      {INT_MAX, 0, true, 16}, {INT_MAX, 5, false, 8},         {INT_MAX, kBlockSize, true, 10},
      {150, 0, true, 16},     {kBlockSize - 5, 5, false, 16},
  };
  for (std::size_t size : sizes) {
    for (const std::string& input : {RandomBytes(size, 11), std::string(size, '\x7F')}) {
      for (const ScanRun& run : runs) {
        std::string want = ReferenceDump(input, run);
        for (bool throughPipe : {false, true})
          EXPECT_EQ(ScanOf(input, run, throughPipe), want)
              << size << " bytes, skip " << run.skip << ", count " << run.count << ", radix " << run.radix
              << (throughPipe ? ", pipe" : ", file");
      }
    }
  }
}

TEST_P(DumpFastPath, PipesAgreeWithFilesOnRuns) {
  const ScanRun runs[] = {{INT_MAX, 0, true, 16}, {INT_MAX, 5, false, 16}, {30000, kBlockSize - 1, true, 8}};
  for (const Shape& shape : EdgeShapes()) {
    for (const ScanRun& run : runs) {
      EXPECT_EQ(ScanOf(shape.input, run, true), ReferenceDump(shape.input, run))
          << shape.what << ", skip " << run.skip;
    }
  }
}

// A run of held-back lines as long as several wide compare steps, ending at
// every place within one: the first line that differs is found wherever it
// lies.
TEST_P(DumpFastPath, HeldBackRunsEndAnywhere) {
  for (std::size_t runLines : {63u, 64u, 65u, 127u, 128u, 129u, 200u, 1000u}) {
    for (std::size_t differingByte : {0u, 7u, 14u}) {
      std::string line = LineOf('k');
      std::string other = line;
      other[differingByte] = 'Z';
      std::string input = RunsOfLines(0, {{line, runLines}, {other, 1}, {line, 3}}, 15 * (runLines + 4));
      ScanRun run{INT_MAX, 0, false, 16};
      EXPECT_EQ(ScanOf(input, run, false), ReferenceDump(input, run))
          << runLines << " lines, byte " << differingByte << " differs";
    }
  }
}

// Renders lines at the positions given, one after the other, as the scan
// does: a whole line from where it lies in the block (here its last 15 bytes,
// at an odd place), a gathered line from 15 bytes of its own; a read past
// either shows under the sanitizers.
std::string RenderedAt(const std::vector<std::int64_t>& positions, std::int16_t radix, bool wholeLines) {
  dump_run::OutputCapture output;
  BuildCharNames();
  ChooseLineRenderer(radix, false);
  const std::string bytes = RandomBytes(15, 5);
  std::vector<std::uint8_t> block(kBlock);
  std::copy(bytes.begin(), bytes.end(), block.end() - 15);
  std::vector<std::uint8_t> gathered(bytes.begin(), bytes.end());
  const std::uint8_t* line = wholeLines ? block.data() + kBlock - 15 : gathered.data();
  for (std::int64_t position : positions) WriteDumpLine({line, 15, position, false});
  return output.Text();
}

struct CarryCase {
  const char* what;
  std::int64_t start;
  int steps;
};

// Positions where the digits step by 15 with every carry, gain digits,
// cross the eight characters of their field and 10^8.
const CarryCase kCarryCases[] = {
    {"one digit to two", 1, 3},
    {"two to three", 76, 4},
    {"carry through several nines", 99985, 3},
    {"eight digits to nine", 99999970, 5},
    {"nine to ten", 999999985, 3},
    {"a carry out of the low eight into the high digits", 1199999990, 3},
    {"into the high digits' next place", 9999999999LL - 20, 4},
    {"large positions", 922337203685477000LL, 3},
    {"zero and below are written as 0", -14, 2},
    {"from below 0 up through 0", -29, 4},
    {"up to the largest position", INT64_MAX - 90, 3},
};

// The position steps by 15 with every carry, gains digits, crosses the eight
// characters of its field and 10^8, and jumps after held-back lines.
TEST_P(DumpFastPath, PositionDigitsCarry) {
  const std::string bytes = RandomBytes(15, 5);
  for (const CarryCase& c : kCarryCases) {
    std::vector<std::int64_t> positions;
    std::string want;
    for (int i = 0; i < c.steps; ++i) positions.push_back(c.start + 15 * i);
    // Then a jump, as after held-back lines, and the steps go on from there.
    positions.push_back(positions.back() + 45);
    positions.push_back(positions.back() + 15);
    for (std::int64_t position : positions)
      want += ReferenceLines(bytes, position < 0 ? 0 : position, false, false, 16);
    for (bool wholeLines : {false, true})
      EXPECT_EQ(RenderedAt(positions, 16, wholeLines), want) << c.what << (wholeLines ? ", whole lines" : "");
  }
}

// The same carries inside a run of lines that the scan hands over at once,
// after a line at a position of its own: the run's own copy of the digits
// steps as the line-by-line steps do, and a run longer than the room
// reserved at a time renews it.
TEST_P(DumpFastPath, PositionDigitsCarryWithinARun) {
  for (const CarryCase& c : kCarryCases) {
    // Forty times the steps, short of the largest position.
    std::int64_t count = 40 * c.steps;
    if (c.start > 0) count = std::min<std::int64_t>(count, (INT64_MAX - c.start) / 15 + 1);
    // Lines that follow one another in a buffer that ends where they do.
    std::string text = RandomBytes(static_cast<std::size_t>(15 * count), 9);
    std::vector<std::uint8_t> run(text.begin(), text.end());
    for (bool showChars : {false, true}) {
      std::string want = ReferenceLines(text.substr(0, 15), 1, false, showChars, 16);
      for (std::int64_t i = 0; i < count; ++i) {
        std::int64_t position = c.start + 15 * i;
        want += ReferenceLines(text.substr(static_cast<std::size_t>(15 * i), 15), position < 0 ? 0 : position,
                               i == 0, showChars, 16);
      }
      dump_run::OutputCapture output;
      BuildCharNames();
      ChooseLineRenderer(16, showChars);
      WriteDumpLine({run.data(), 15, 1, false});
      WriteDumpLines({run.data(), 15, c.start, true}, count);
      EXPECT_EQ(output.Text(), want) << c.what << (showChars ? ", names" : "");
    }
  }
}

// A full line from the block and the same line gathered byte by byte write
// the same text in every radix.
TEST_P(DumpFastPath, WholeLinesRenderAsGatheredLines) {
  for (std::int16_t radix : {std::int16_t{16}, std::int16_t{8}, std::int16_t{10}}) {
    std::vector<std::int64_t> positions = {1, 16, 31, 46};
    EXPECT_EQ(RenderedAt(positions, radix, true), RenderedAt(positions, radix, false)) << "radix " << radix;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DumpFastPath, ::testing::ValuesIn(kRenderPaths),
                         dump_run::RenderPathTestName);

// PendingBytes and PassPendingBytes against NextByte: the same bytes, the same
// answers, and the next block read when a take reaches the block's end.
TEST(ByteSource, TakingStretchesMatchesNextByte) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 5,
                           9 * kBlock - 1, 9 * kBlock, 9 * kBlock + 1, 17 * kBlock + 5}) {
    TempDir dir;
    std::string input = RandomBytes(size, 9);
    test_support::WriteFile(dir.File("take.bin"), input);
    platform::DosName name(dir.DosPath() + "TAKE.BIN");
    OpenInput(name);
    std::size_t fetched = 0;
    bool matches = true;
    // Takes of varying sizes between single bytes, to the end of the file
    // and beyond it.
    for (int step = 0; fetched < size + 2 * kBlock && step < 10000; ++step) {
      ByteStretch pending = PendingBytes();
      std::size_t inBlock = kBlock - fetched % kBlock;
      std::size_t inFile = fetched < size ? size - fetched : 0;
      std::size_t wantLength = std::min(inBlock, inFile);
      if (static_cast<std::size_t>(pending.length) != wantLength) matches = false;
      if (wantLength > 0 && std::string(reinterpret_cast<const char*>(pending.bytes), wantLength) !=
                                input.substr(fetched, wantLength))
        matches = false;
      if (step % 3 == 0 || pending.length == 0) {
        std::uint8_t byte = 0;
        bool within = NextByte(byte);
        if (within != (fetched < size)) matches = false;
        if (within && byte != static_cast<std::uint8_t>(input[fetched])) matches = false;
        ++fetched;
        continue;
      }
      std::int32_t take = step % 3 == 1 ? pending.length : std::min<std::int32_t>(pending.length, 4093);
      PassPendingBytes(take);
      fetched += static_cast<std::size_t>(take);
    }
    CloseInput();
    EXPECT_TRUE(matches) << size << " bytes";
  }
}

}  // namespace
