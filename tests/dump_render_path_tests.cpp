// SPDX-License-Identifier: MIT
// The rendering paths against the rules: every path writes, line for line,
// what the reference layout (dump_reference.h), written independently of
// the program, lays out, in every radix, with and without the name line, for
// full and partial lines, with the note in front, at positions that step,
// jump and widen the line; the path the program chooses is one this machine
// runs, and writes the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dump/line_render.h"
#include "dump_run.h"

namespace {

using dump_run::ReferenceLines;
using dump_run::RenderPathName;

using Line = std::vector<std::uint8_t>;

// Random lines, lines that put every byte value in every column, runs of
// the named codes, and partial lines of every length. Each lies in a buffer
// of its own that ends where the line ends, so a read past it shows under
// the sanitizers.
std::vector<Line> TestLines() {
  std::vector<Line> lines;
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 23);
  };
  for (int k = 0; k < 200; ++k) {
    Line line(kLineBytes);
    for (std::uint8_t& byte : line) byte = next();
    lines.push_back(line);
  }
  for (int k = 0; k < 256; ++k) {
    Line line(kLineBytes);
    for (int i = 0; i < kLineBytes; ++i) line[i] = static_cast<std::uint8_t>(k + 17 * i);
    lines.push_back(line);
  }
  // The codes around the names' edges, in every column.
  const std::uint8_t edges[] = {0, 15, 16, 31, 32, 33, 126, 127, 128, 255};
  for (int shift = 0; shift < kLineBytes; ++shift) {
    Line line(kLineBytes);
    for (int i = 0; i < kLineBytes; ++i) line[i] = edges[(i + shift) % sizeof edges];
    lines.push_back(line);
  }
  for (int length = 1; length < kLineBytes; ++length) {
    for (int k = 0; k < 20; ++k) {
      Line line(static_cast<std::size_t>(length));
      for (std::uint8_t& byte : line) byte = next();
      lines.push_back(line);
    }
  }
  return lines;
}

// The positions of the lines from first on: 15 apart, with a jump after
// every fourth line, as after held-back lines, whose note the next line
// brings.
std::vector<std::int64_t> PositionsFrom(std::int64_t first, std::size_t count) {
  std::vector<std::int64_t> positions;
  std::int64_t position = first;
  for (std::size_t k = 0; k < count; ++k) {
    if (k % 5 == 4) position += 45;
    positions.push_back(position);
    position += kLineBytes;
  }
  return positions;
}

bool NotePending(std::size_t k) { return k % 5 == 4; }

// The lines rendered with the path in use, as a run with the radix and name
// line given renders them.
std::string Rendered(const std::vector<Line>& lines, const std::vector<std::int64_t>& positions,
                     std::int16_t radix, bool showChars) {
  dump_run::OutputCapture output;
  BuildCharNames();
  ChooseLineRenderer(radix, showChars);
  for (std::size_t k = 0; k < lines.size(); ++k)
    WriteDumpLine(
        {lines[k].data(), static_cast<std::int16_t>(lines[k].size()), positions[k], NotePending(k)});
  return output.Text();
}

std::string ReferenceText(const std::vector<Line>& lines, const std::vector<std::int64_t>& positions,
                          std::int16_t radix, bool showChars) {
  std::string text;
  for (std::size_t k = 0; k < lines.size(); ++k)
    text += ReferenceLines(std::string(lines[k].begin(), lines[k].end()), positions[k], NotePending(k),
                           showChars, radix);
  return text;
}

// Empty when the texts are the same; otherwise the first line that differs.
std::string FirstDifference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  std::size_t lineStart = want.rfind('\n', at == 0 ? 0 : at - 1);
  lineStart = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
  auto lineAt = [lineStart](const std::string& text) {
    return text.substr(lineStart, text.find('\r', lineStart) - lineStart);
  };
  return "got  \"" + lineAt(got) + "\"\nwant \"" + lineAt(want) + "\"";
}

// Below 10^7, across it and 10^8 into nine digits, and far beyond.
constexpr std::int64_t kFirstPositions[] = {1, 9999000, 99999000, 5000000000000LL};

// Empty when the lines rendered with the path in use, from every first
// position, in every radix, with and without names, are the reference
// layout's; otherwise the first difference and where.
std::string DifferenceFromTheReference() {
  const std::vector<Line> lines = TestLines();
  for (std::int64_t first : kFirstPositions) {
    const std::vector<std::int64_t> positions = PositionsFrom(first, lines.size());
    for (std::int16_t radix : {std::int16_t{16}, std::int16_t{8}, std::int16_t{10}}) {
      for (bool showChars : {true, false}) {
        std::string difference = FirstDifference(Rendered(lines, positions, radix, showChars),
                                                 ReferenceText(lines, positions, radix, showChars));
        if (!difference.empty())
          return "radix " + std::to_string(radix) + (showChars ? ", names" : "") + ", from " +
                 std::to_string(first) + ":\n" + difference;
      }
    }
  }
  return "";
}

class DumpRenderPaths : public dump_run::EveryRenderPath {};

TEST_P(DumpRenderPaths, WritesWhatTheReferenceLayoutLaysOut) { EXPECT_EQ(DifferenceFromTheReference(), ""); }

INSTANTIATE_TEST_SUITE_P(EveryPath, DumpRenderPaths, ::testing::ValuesIn(kRenderPaths),
                         dump_run::RenderPathTestName);

// Whatever path the program picks, it is one this build and machine run,
// and its lines are the reference layout's. (Which path is fastest is for
// the benchmark to say, not a test.)
TEST(DumpRenderPaths, TheChosenPathRunsHereAndWritesTheReferenceLayout) {
  RenderPath chosen = CurrentRenderPath();
  ASSERT_TRUE(RenderPathAvailable(chosen)) << RenderPathName(chosen);
  EXPECT_EQ(DifferenceFromTheReference(), "") << RenderPathName(chosen);
  EXPECT_EQ(CurrentRenderPath(), chosen) << "the choice is made once";
}

}  // namespace
