// SPDX-License-Identifier: MIT
// The dump engine: the scan with repeat suppression, the line layout in all
// radices, the header, and the byte source at its block edges.
#include "dump/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/byte_source.h"
#include "dump/line_render.h"
#include "dump_run.h"
#include "platform/console/channel.h"
#include "platform/files/files.h"
#include "platform/process/clock.h"
#include "test_support.h"

namespace {

using test_support::TempDir;

// Ends the last line with CR LF too, so the result can be compared with a complete dump. An empty
// list gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A count of 150 is ten full lines of 15 bytes. Tests take a fresh copy and change the fields they
// care about; fields not named here stay zero.
RunSettings Defaults() {
  RunSettings settings{};
  settings.count = 150;
  settings.skip = 0;
  settings.showChars = true;
  settings.radix = 16;
  return settings;
}

std::string ScanOf(const std::string& input, RunSettings settings, bool withHeader = false) {
  return dump_run::DumpOf(input, settings, withHeader);
}

// The position takes eight characters and a colon follows. In radix 16 a byte then takes four
// more, two blanks and two digits, so a full line is 9 + 15 * 4 = 69 characters.
const std::string kZeroLine = "       1:  00  00  00  00  00  00  00  00  00  00  00  00  00  00  00";
// Names start at column 12, under the first digit of the first byte, and are padded to three
// characters with one blank between them: 11 + 15 * 3 + 14 = 70.
const std::string kNulNames = "           NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL";

TEST(DumpScan, SevenLineRunWithHeader) {
  // The clock has to be fixed before the scan, because the header prints the time. The 59 seconds
  // are dropped, not rounded up: the header shows 14:05.
  platform::UseFixedClock({1996, 3, 7}, {14, 5, 59});
  // 45 zero bytes make three equal lines at 1, 16 and 31. The first is shown, the other two shrink
  // to one note, and the five letters follow as a partial line at 46.
  std::string input(45, '\0');
  input += "ABCDE";
  std::string dump = ScanOf(input, Defaults(), true);
  std::string::size_type secondLine = dump.find("\r\n") + 2;
  EXPECT_EQ(dump.substr(0, secondLine), " BYTELENS v. 1.1        At: 1996-03-07  14:05\r\n");
  std::string pathLine = dump.substr(secondLine, dump.find("\r\n", secondLine) + 2 - secondLine);
  // rfind with start 0 can match at the front alone, so it is a prefix test. The path is checked
  // at its two ends because the directory between them is not fixed.
  EXPECT_EQ(pathLine.rfind("    Of file: C:\\", 0), 0u) << pathLine;
  EXPECT_NE(pathLine.find("\\INPUT.BIN\r\n"), std::string::npos) << pathLine;
  EXPECT_EQ(dump.substr(secondLine + pathLine.size()),
            Lines({kZeroLine, kNulNames, " - Above line repeated - ", "      46:  41  42  43  44  45",
                   "           A   B   C   D   E  ", " --- EOF --- "}));
}

// The seven bytes 48 69 21 0D 0A 00 7F as a partial line at position 31.
TEST(DumpScan, WorkedExampleInEveryRadix) {
  struct Case {
    std::int16_t radix;
    const char* byteLine;
  };
  const Case cases[] = {
      {16, "      31:  48  69  21  0D  0A  00  7F"},
      {8, "      31:  110 151 041 015 012 000 177"},
      {10, "      31:  072 105 033 013 010 000 127"},
  };
  std::string input(30, 'x');
  // The length is given because the bytes contain a zero; without it the string would end before
  // 00 and lose the last two bytes.
  input += std::string("\x48\x69\x21\x0D\x0A\x00\x7F", 7);
  for (const Case& c : cases) {
    RunSettings settings = Defaults();
    settings.radix = c.radix;
    // Positions count from 1 and include the skipped bytes, so skipping 30 numbers the first line
    // shown 31.
    settings.skip = 30;
    EXPECT_EQ(ScanOf(input, settings),
              Lines({c.byteLine, "           H   i   !   CR  LF  NUL DEL", " --- EOF --- "}))
        << "radix " << c.radix;
  }
}

// The byte line of 15 equal bytes in radix 16, and the name line of count
// equal bytes.
std::string FullLine(std::int64_t position, char byte) {
  return dump_run::ReferenceByteLine(std::string(15, byte), position, 16);
}

std::string NameLine(char byte, int count) {
  return dump_run::ReferenceNameLine(std::string(static_cast<std::size_t>(count), byte));
}

TEST(DumpScan, RunShapes) {
  struct Case {
    const char* what;
    std::string input;
    std::int32_t count;
    std::int32_t skip;
    bool showChars;
    std::string want;
  };
  std::vector<std::string> hundred, hundredFifty, charsOff;
  // Six full lines of different letters start at 1, 16 and so on up to 76. They use 90 bytes,
  // which puts the ten remaining bytes at 91.
  for (int i = 0; i < 6; ++i) {
    hundred.push_back(FullLine(1 + 15 * i, 'a' + i));
    hundred.push_back(NameLine('a' + i, 15));
  }
  hundred.push_back("      91:  6B  6B  6B  6B  6B  6B  6B  6B  6B  6B");
  hundred.push_back(NameLine('k', 10));
  // The input ends after 100 of the 150 bytes wanted, so the end mark is due. The ten-line case
  // below uses up its count exactly and gets none.
  hundred.push_back(" --- EOF --- ");
  std::string hundredInput;
  for (int i = 0; i < 6; ++i) hundredInput += std::string(15, static_cast<char>('a' + i));
  hundredInput += std::string(10, 'k');
  std::string hundredFiftyInput;
  for (int i = 0; i < 10; ++i) {
    hundredFiftyInput += std::string(15, static_cast<char>('A' + i));
    hundredFifty.push_back(FullLine(1 + 15 * i, 'A' + i));
    hundredFifty.push_back(NameLine('A' + i, 15));
  }
  std::string charsOffInput;
  for (int i = 0; i < 3; ++i) {
    charsOffInput += std::string(15, static_cast<char>('0' + i));
    charsOff.push_back(FullLine(1 + 15 * i, '0' + i));
  }

  // The count is used up in whole lines: 1 still shows 15 bytes, and 20 takes 30. The end mark
  // appears when the input runs out with bytes still wanted, so 30 bytes with a count of 20 get
  // none, and a count of zero or less writes nothing. A pending repeat note is written even when
  // the count stops the scan. A partial line is never held back: with 35 equal bytes the line at
  // 16 is a repeat, but the five bytes at 31 are shown after the note.
  const Case cases[] = {
      {"empty input", "", 150, 0, true, Lines({" --- EOF --- "})},
      {"skip beyond the end", "abc", 150, 10, true, Lines({" --- EOF --- "})},
      {"skip equal to the size", "abc", 150, 3, true, Lines({" --- EOF --- "})},
      {"NUMBER 0", std::string(50, 'z'), 0, 0, true, ""},
      {"negative NUMBER", std::string(50, 'z'), -7, 0, true, ""},
      {"100 bytes", hundredInput, 150, 0, true, Lines(hundred)},
      {"exactly the count", hundredFiftyInput, 150, 0, true, Lines(hundredFifty)},
      {"60 zero bytes", std::string(60, '\0'), 150, 0, true,
       Lines({kZeroLine, kNulNames, " - Above line repeated - ", " --- EOF --- "})},
      {"NUMBER 45 on long zeros", std::string(500, '\0'), 45, 0, true,
       Lines({kZeroLine, kNulNames, " - Above line repeated - "})},
      {"NUMBER 1 shows a whole line", std::string(20, 'a'), 1, 0, false, Lines({FullLine(1, 'a')})},
      {"NUMBER 20 shows two lines, no end mark at the exact end", std::string(30, 'a'), 20, 0, false,
       Lines({FullLine(1, 'a'), " - Above line repeated - "})},
      {"CHARS off writes byte lines only", charsOffInput, 300, 0, false,
       Lines({charsOff[0], charsOff[1], charsOff[2], " --- EOF --- "})},
      {"SKIP 30 numbers the lines from 31", std::string(60, 'q'), 150, 30, false,
       Lines({FullLine(31, 'q'), " - Above line repeated - ", " --- EOF --- "})},
      {"a repeat before the partial line", std::string(35, 'r'), 150, 0, false,
       Lines({FullLine(1, 'r'), " - Above line repeated - ", "      31:  72  72  72  72  72",
              " --- EOF --- "})},
  };
  for (const Case& c : cases) {
    RunSettings settings = Defaults();
    settings.count = c.count;
    settings.skip = c.skip;
    settings.showChars = c.showChars;
    EXPECT_EQ(ScanOf(c.input, settings), c.want) << c.what;
  }
}

// Writes one line through WriteDumpLine.
std::string RenderedLine(const std::string& bytes, std::int64_t position, std::int16_t radix, bool showChars,
                         bool repeatPending) {
  // The capture is set up before the line is written. The names and the renderer also come first,
  // since WriteDumpLine takes neither the radix nor the choice of names as an argument.
  dump_run::OutputCapture output;
  BuildCharNames();
  ChooseLineRenderer(radix, showChars);
  const auto* line = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WriteDumpLine({line, static_cast<std::int16_t>(bytes.size()), position, repeatPending});
  return output.Text();
}

TEST(DumpLine, Layout) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t position;
    std::int16_t radix;
    bool showChars;
    bool repeatPending;
    std::string want;
  };
  const std::string full(15, '\xFF');
  // The explicit length in the control code case keeps the zero byte and the tab after it. A
  // position of nine digits or more pushes the byte line to the right, but the name line stays
  // where it is, so the names no longer stand exactly under their bytes.
  const Case cases[] = {
      {"one byte", "A", 1, 16, true, false, Lines({"       1:  41", "           A  "})},
      {"note first", "A", 16, 16, false, true, Lines({" - Above line repeated - ", "      16:  41"})},
      {"names of control codes", std::string("\x1A\x20\x7F\x00\x09", 5), 1, 16, true, false,
       Lines({"       1:  1A  20  7F  00  09", "           SUB SP  DEL NUL HT "})},
      {"10 and 255 in octal", "\x0A\xFF", 1, 8, false, false, Lines({"       1:  012 377"})},
      {"10 and 255 in decimal", "\x0A\xFF", 1, 10, false, false, Lines({"       1:  010 255"})},
      {"10 and 255 in hex", "\x0A\xFF", 1, 16, false, false, Lines({"       1:  0A  FF"})},
      {"nine-digit position widens the line", "AB", 123456789, 16, true, false,
       Lines({"123456789:  41  42", "           A   B  "})},
      {"positions beyond 32 bits", "A", 5000000001LL, 10, false, false, Lines({"5000000001:  065"})},
      {"bytes 128 to 255 as they are", "\xE9", 1, 16, true, false,
       Lines({"       1:  E9", "           \xE9  "})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RenderedLine(c.bytes, c.position, c.radix, c.showChars, c.repeatPending), c.want) << c.what;

  // Full lines: 69 characters in radix 16, 70 in 8 and 10.
  const std::pair<std::int16_t, std::size_t> widths[] = {{16, 69}, {8, 70}, {10, 70}};
  for (auto [radix, width] : widths) {
    std::string text = RenderedLine(full, 1, radix, true, false);
    // The first CR LF ends the byte line, so its offset is that line's width. Octal and decimal
    // use three digits and one blank between bytes, giving 11 + 15 * 3 + 14 = 70.
    EXPECT_EQ(text.find("\r\n"), width) << "radix " << radix;
    EXPECT_EQ(text.size(), width + 2 + 70 + 2) << "radix " << radix;
  }
}

TEST(DumpLine, FormatNumber) {
  struct Case {
    std::int32_t value;
    std::int16_t width;
    std::int16_t radix;
    const char* want;
  };
  // Numbers are padded with zeros, and a minus sign counts towards the width. When the digits
  // don't fit, a star takes the first digit place and the lowest digits fill the rest: 12345 in
  // width 4 gives *345, and -123 in width 3 gives -*3. The last case is the smallest 32-bit value,
  // whose negation does not fit in 32 bits.
  const Case cases[] = {
      {7, 2, 10, "07"},
      {0, 3, 10, "000"},
      {255, 3, 8, "377"},
      {72, 3, 8, "110"},
      {12345, 4, 10, "*345"},
      {-5, 3, 10, "-05"},
      {-123, 3, 10, "-*3"},
      {255, 2, 16, "FF"},
      {1996, 4, 10, "1996"},
      {5, 1, 2, "*"},
      {-2147483647 - 1, 12, 10, "-02147483648"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumber(c.value, c.width, c.radix).View(), c.want)
        << c.value << " width " << c.width << " radix " << c.radix;
}

// Counts the bytes that NextByte reports within the input, for a few calls
// past its end.
struct Walk {
  std::int64_t within = 0;
  // Missing bytes at the end don't clear this flag, so callers compare the count of bytes as well.
  bool allInOrder = true;
  // Set if a byte is reported after the end was once reported; the end has to be final.
  bool trueAfterFalse = false;
};

// Reads from whatever input is open at the time, so OpenInput must come before and CloseInput
// after. The string serves purely for comparison.
Walk WalkInput(const std::string& input, std::int64_t calls) {
  Walk walk;
  bool seenFalse = false;
  for (std::int64_t i = 0; i < calls; ++i) {
    std::uint8_t byte = 0;
    bool within = NextByte(byte);
    if (within) {
      ++walk.within;
      if (seenFalse) walk.trueAfterFalse = true;
      // The size test comes first so that a surplus byte is never looked up beyond the string. The
      // cast matters where char is signed: 0xE9 would otherwise compare as a negative number.
      if (static_cast<std::size_t>(i) >= input.size() || byte != static_cast<std::uint8_t>(input[i]))
        walk.allInOrder = false;
    } else {
      seenFalse = true;
    }
  }
  return walk;
}

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Multiples of 7 alone would repeat after 256 bytes. The added i / 251 shifts the sequence: byte
  // 0 is 0 while byte 256 is 1, so data delivered from the wrong place is more likely to show.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Around the block edges, and around the edges of the reads of a file: one
// block first, then kBlocksPerRead at a time.
constexpr std::size_t kBlock = kBlockSize;
constexpr std::size_t kRead = kReadSize;
// The sizes around kBlock + kRead end just before, at and just after the edge of the second read.
// At the exact edge, the last read is full and gives no sign that the file has ended.
const std::size_t kEdgeSizes[] = {0,
                                  1,
                                  100,
                                  kRecordSize,
                                  kRecordSize + 2,
                                  kBlock,
                                  kBlock + 20,
                                  3 * kBlock + 5,
                                  kRead,
                                  kBlock + kRead - 1,
                                  kBlock + kRead,
                                  kBlock + kRead + 1,
                                  kBlock + 2 * kRead + 130};

TEST(ByteSource, BlockEdgesOfAFile) {
  for (std::size_t size : kEdgeSizes) {
    TempDir dir;
    std::string input = Pattern(size);
    test_support::WriteFile(dir.File("edge.bin"), input);
    platform::DosName name(dir.DosPath() + "EDGE.BIN");
    OpenInput(name);
    EXPECT_EQ(InputSize(), static_cast<std::int64_t>(size));
    // The calls go more than two blocks beyond the end, so the answer must stay false across later
    // block edges too.
    Walk walk = WalkInput(input, static_cast<std::int64_t>(size) + 2 * kBlockSize + 3);
    // NextByte takes no handle, so the open input is shared state and must be closed before the
    // next size is opened.
    CloseInput();
    EXPECT_EQ(walk.within, static_cast<std::int64_t>(size)) << size << " bytes";
    EXPECT_TRUE(walk.allInOrder) << size << " bytes";
    EXPECT_FALSE(walk.trueAfterFalse) << size << " bytes";
  }
}

// Standard input through a pipe: no size in advance, the bytes its reads
// deliver are the input's bytes, however the writer cuts them.
TEST(ByteSource, BlockEdgesOfAPipe) {
  for (std::size_t size : kEdgeSizes) {
    std::string input = Pattern(size);
    // The pipe has to be in place before OpenInput and last until CloseInput, which its scope
    // ensures.
    dump_run::PipedStandardInput piped(input, 777);
    // A name left empty makes OpenInput read standard input.
    platform::DosName standardInput;
    OpenInput(standardInput);
    Walk walk = WalkInput(input, static_cast<std::int64_t>(size) + 2 * kBlockSize + 3);
    CloseInput();
    // The count is what reveals lost bytes at the end, since the order flag stays true for a
    // shortened input.
    EXPECT_EQ(walk.within, static_cast<std::int64_t>(size)) << size << " bytes";
    EXPECT_TRUE(walk.allInOrder) << size << " bytes";
    EXPECT_FALSE(walk.trueAfterFalse) << size << " bytes";
  }
}

}  // namespace
