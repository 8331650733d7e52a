// The program driver.
#include "dump/driver.h"

#include <cassert>
#include <cstdint>
#include <cstring>

#include "args/arg_entry.h"
#include "args/choice.h"
#include "args/parser.h"
#include "dump/byte_source.h"
#include "dump/line_render.h"
#include "help/help_file.h"
#include "nls/case_tables.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/dos_names.h"
#include "platform/files.h"
#include "platform/program.h"

namespace {

constexpr platform::CodeLocation kRebindSite{0x0000, 0x01C6};
constexpr std::size_t kOutputBufferSize = 65536;
// Names are opened whole, as long as an argument row holds them.
constexpr int kLongestInputName = 255;
constexpr int kLongestOutputName = 255;

enum ParamRow { kInputRow = 0, kOutputRow = 1, kParamRows = 2 };
enum OptionRow { kNumberRow = 0, kSkipRow, kCharsRow, kFormatRow, kTestRow, kOptionRows };

// The line being gathered, the last line printed, and where the scan is.
// Positions are 64-bit so that inputs of 2 GiB and more are numbered right.
struct ScanState {
  std::uint8_t currentLine[kLineBytes];
  std::int16_t lineLength;
  std::uint8_t previousLine[kLineBytes];
  std::int64_t linePosition;   // 1-based position of currentLine's first byte
  std::int64_t firstPosition;  // skip + 1: the position of the first line
  bool repeatPending;          // a full line was held back and its note is due
};

struct Driver {
  ArgEntry paramTable[kParamRows] = {
      {ArgKind::FileName, false, "I", 0, ""},
      {ArgKind::UpperText, false, "O", 0, ""},
  };
  ArgEntry optionTable[kOptionRows] = {
      {ArgKind::Number, false, "NUMBER", 150, ""},
      {ArgKind::Number, false, "SKIP", 0, ""},
      {ArgKind::Switch, false, "CHARS", 0, "ON"},
      {ArgKind::Text, false, "FORMAT", 0, "HEX"},
      {ArgKind::Switch, false, "TEST", 0, "OFF"},
  };
  RunSettings settings{};
  ScanState scan{};
};
constinit Driver driver{};

// The output channel's buffer. All zero at the start, so it lies in memory
// the loader clears and takes no room in the program file.
struct OutputBuffer {
  alignas(64) char bytes[kOutputBufferSize];
};
constinit OutputBuffer outputBuffer{};

// Writes "*** ERROR *** " and the message as one line on the console and
// ends the program with exit status 1.
[[noreturn]] void FatalError(const CountedString<255>& message) {
  platform::WriteText("*** ERROR *** ");
  platform::WriteText(message.View());
  platform::WriteLineEnd();
  platform::EndProgram(1);
}

std::int16_t RadixOf(const CountedString<255>& format) {
  std::int16_t choice = MatchChoice(format, 4, "HEX OCT DEC ");
  if (choice == 0) FatalError(" Option not valid ");
  if (choice < 0) FatalError(" Option not unique ");
  constexpr std::int16_t kRadixOfChoice[] = {16, 8, 10};
  return kRadixOfChoice[choice - 1];
}

// Runs of held-back lines are compared in stretches of this many lines
// before the line that ends a run is looked for.
constexpr std::int64_t kCompareLines = 64;

// Skip phase: the byte source passes over the bytes, with a seek where the
// input can seek, and stops at the end of the input.
void SkipBytes() {
  SkipInput(driver.settings.skip);
  driver.settings.skip = 0;
}

// Lines that are gathered before the count runs out: one more while it is
// positive.
std::int64_t LinesTheCountAllows() {
  std::int32_t count = driver.settings.count;
  return count <= 0 ? 0 : (static_cast<std::int64_t>(count) + kLineBytes - 1) / kLineBytes;
}

// Where the run of held-back lines that begins at first, a line that repeats
// the last line printed, ends: at the first line before end that differs
// from the line before it, or at end. Kept out of line, so that its loop has
// the registers to itself rather than share them with the rendering's.
[[gnu::noinline]] const std::uint8_t* PastHeldBackRun(const std::uint8_t* first,
                                                      const std::uint8_t* end) {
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

// The line steps for lines that lie one after the other, in the input block
// or in the current line. Each whole line is printed when it is the first of
// the run or differs from the last line printed, and held back otherwise; a
// run of held-back lines is passed in wide compares. A piece shorter than a
// line, which only the end of the input leaves, comes alone and is printed
// as it is. Every line is printed from this one place, so that the
// rendering is inlined here.
//
// Within the bytes, the last line printed is compared where it lies and the
// positions are counted from the first line; previousLine, linePosition and
// count are brought up to date on the way out.
void ScanLines(const std::uint8_t* bytes, std::int64_t length) {
  ScanState& scan = driver.scan;
  RunSettings& settings = driver.settings;
  bool whole = length >= kLineBytes;
  assert((whole ? length % kLineBytes == 0 : length > 0) && "whole lines, or a short piece alone");
  std::int16_t shown = whole ? std::int16_t{kLineBytes} : static_cast<std::int16_t>(length);
  const std::uint8_t* previous =
      whole && scan.linePosition != scan.firstPosition ? scan.previousLine : nullptr;
  const std::uint8_t* end = bytes + length;
  const std::uint8_t* line = bytes;
  while (line < end) {
    if (previous != nullptr && std::memcmp(line, previous, kLineBytes) == 0) {
      line = PastHeldBackRun(line, end);
      scan.repeatPending = true;
      continue;
    }
    WriteDumpLine({line, shown, scan.linePosition + (line - bytes)}, settings.radix,
                  settings.showChars, scan.repeatPending);
    scan.repeatPending = false;
    previous = line;
    line += kLineBytes;
  }
  if (previous != nullptr && previous != scan.previousLine)
    std::memcpy(scan.previousLine, previous, kLineBytes);
  if (!whole) return;
  // Every whole line counts, printed or held back.
  settings.count -= static_cast<std::int32_t>(length);
  scan.linePosition += length;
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
  TakeBytes(static_cast<std::int32_t>(lines * kLineBytes));
}

// One byte of the line phase, once it lies within the file and the count
// wants it: gathered, and a full line printed or held back.
void GatherByte(std::uint8_t byte) {
  ScanState& scan = driver.scan;
  scan.currentLine[scan.lineLength++] = byte;
  if (scan.lineLength < kLineBytes) return;
  ScanLines(scan.currentLine, kLineBytes);
  scan.lineLength = 0;
}

void WriteRepeatNote() {
  platform::WriteText(" - Above line repeated - ");
  platform::WriteLineEnd();
}

// Shows the help when the command line has no words; otherwise parses it,
// fills the run settings, opens the input and re-binds the output channel.
// Ends the program on any error.
void PrepareRun() {
  if (platform::CommandWordCount() == 0) {
    ShowHelp();
    platform::EndProgram(0);
  }
  ParseCommandLine(driver.paramTable, kParamRows, driver.optionTable, kOptionRows);

  const ArgEntry& input = driver.paramTable[kInputRow];
  const ArgEntry& output = driver.paramTable[kOutputRow];
  RunSettings& settings = driver.settings;
  settings.count = driver.optionTable[kNumberRow].number;
  settings.skip = driver.optionTable[kSkipRow].number;
  settings.showChars = driver.optionTable[kCharsRow].text == "ON";
  // The character-name line takes half the lines: without it the default
  // count is doubled, but a count that was typed is kept.
  if (!settings.showChars && !driver.optionTable[kNumberRow].given) settings.count *= 2;
  settings.radix = RadixOf(driver.optionTable[kFormatRow].text);

  // Refused before anything is opened or created: a shortened name could
  // open or overwrite another file, and an output that is the input would
  // be emptied before it is read.
  if (settings.skip < 0) FatalError(" SKIP must not be negative ");
  if (input.text.Length() > kLongestInputName) FatalError(" Input file name too long ");
  if (output.given && output.text.Length() > kLongestOutputName)
    FatalError(" Output file name too long ");
  if (output.given && !input.text.Empty() && platform::SameHostFile(input.file, output.file))
    FatalError(" Output file is the input file ");

  // The names travel on whole: the text, what was typed, the host path, and
  // the input the existence test opened.
  settings.inputName = input.file;
  settings.outputName = output.given ? output.file : platform::DosName();

  platform::SetFileOpenMode(platform::kOpenReadOnly);
  OpenInput(settings.inputName);
  platform::SetFileOpenMode(platform::kOpenReadWrite);

  // Compared once more on the open files: one swapped in since is never
  // emptied.
  platform::DosError error =
      platform::BindOutputToFile(settings.outputName, InputFile(), outputBuffer.bytes, kOutputBufferSize);
  if (error == platform::kOutputIsTheInput) FatalError(" Output file is the input file ");
  if (error != platform::kNoError) platform::RunTimeError(error, kRebindSite);
}

// Today's date as YYYY-MM-DD and the time as HH:MM on the output channel.
void WriteDate() {
  platform::DosDate date = platform::GetDate();
  platform::WriteText(FormatNumber(date.year, 4, 10).View());
  platform::WriteChar('-');
  platform::WriteText(FormatNumber(date.month, 2, 10).View());
  platform::WriteChar('-');
  platform::WriteText(FormatNumber(date.day, 2, 10).View());
}

void WriteTime() {
  platform::DosTime time = platform::GetTime();
  platform::WriteText(FormatNumber(time.hour, 2, 10).View());
  platform::WriteChar(':');
  platform::WriteText(FormatNumber(time.minute, 2, 10).View());
}

}  // namespace

RunSettings& Settings() { return driver.settings; }

void WriteHeader() {
  platform::WriteText(" BYTELENS v. ");
  platform::WriteText("1.1");
  platform::WriteText("        At: ");
  WriteDate();
  platform::WriteText("  ");
  WriteTime();
  platform::WriteLineEnd();
  platform::WriteText("    Of file: ");
  platform::WriteText(platform::ExpandPath(driver.settings.inputName).View());
  platform::WriteLineEnd();
}

void RunScan() {
  RunSettings& settings = driver.settings;
  ScanState& scan = driver.scan;

  scan.lineLength = 0;
  scan.firstPosition = static_cast<std::int64_t>(settings.skip) + 1;
  scan.linePosition = scan.firstPosition;
  scan.repeatPending = false;
  // No byte is fetched once the count is used up: a stream's next read
  // could wait for bytes that would not be shown.
  if (settings.count > 0) SkipBytes();

  // Line phase: whole lines straight from the block while they lie in it,
  // byte by byte across the block's edge and at the ends.
  for (;;) {
    if (scan.lineLength == 0) ScanWholeLines();
    if (settings.count <= 0) break;
    std::uint8_t byte = 0;
    if (!NextByte(byte)) break;
    GatherByte(byte);
  }

  // End of the run. An input that a failed read ended gets no end mark.
  if (settings.count > 0) {
    if (scan.lineLength > 0) {
      ScanLines(scan.currentLine, scan.lineLength);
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

void RunProgram() {
  InitCountryTables();
  PrepareRun();
  WriteHeader();
  BuildCharNames();
  RunScan();
  CloseInput();
  platform::EndProgram(0);
}
