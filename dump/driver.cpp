// SPDX-License-Identifier: MIT
// The program driver.
#include "dump/driver.h"

#include <cstdint>
#include <utility>

#include "args/arg_entry.h"
#include "args/choice.h"
#include "args/parser.h"
#include "dump/byte_source.h"
#include "dump/line_render.h"
#include "dump/scan.h"
#include "dump/version.h"
#include "help/help_file.h"
#include "nls/case_tables.h"
#include "platform/console/channel.h"
#include "platform/console/program.h"
#include "platform/files/dos_names.h"
#include "platform/files/files.h"
#include "platform/files/full_path.h"
#include "platform/process/clock.h"
#include "platform/process/command_line.h"

namespace {

// The call site the run-time error report names: a fixed value, not a place
// in this build's code, so a report reads the same from every build.
constexpr platform::CodeLocation kRebindSite{0x0000, 0x01C6};
constexpr platform::CodeLocation kHeaderSite{0x0000, 0x0217};

enum ParamRow { kInputRow = 0, kOutputRow = 1, kParamRows = 2 };
enum OptionRow { kNumberRow = 0, kSkipRow, kCharsRow, kFormatRow, kTestRow, kOptionRows };

struct Driver {
  ArgEntry paramTable[kParamRows] = {
      {ArgKind::FileName, false, "I", 0, ""},
      {ArgKind::UpperText, false, "O", 0, ""},
  };
  ArgEntry optionTable[kOptionRows] = {
      {ArgKind::Number, false, "NUMBER", 150, ""}, {ArgKind::Number, false, "SKIP", 0, ""},
      {ArgKind::Switch, false, "CHARS", 0, "ON"},  {ArgKind::Text, false, "FORMAT", 0, "HEX"},
      {ArgKind::Switch, false, "TEST", 0, "OFF"},
  };
  RunSettings settings{};
};
constinit Driver driver{};

// The output channel's buffer. All zero at the start, so it lies in memory
// the loader clears and takes no room in the program file.
struct OutputBuffer {
  alignas(64) char bytes[kOutputBufferSize];
};
constinit OutputBuffer outputBuffer{};
static_assert(kOutputBufferSize >= platform::kStagingRoom, "the buffer takes every room the lines reserve");

// The header's full path: whole however deep the folder, so far too large
// for the stack.
constinit platform::FullDosPath headerPath{};

// Writes "*** ERROR *** " and the message as one line on the console, then
// the line in words, and ends the program with exit status 1. The messages
// keep the blanks in front and behind (hence the double blank after "***"):
// they are the program's own texts, which the manual page lists and scripts
// match as they stand. Do not trim them.
[[noreturn]] void FatalError(const CountedString<255>& message, const platform::RefusalWords& words) {
  platform::WriteText("*** ERROR *** ");
  platform::WriteText(message.View());
  platform::WriteLineEnd();
  platform::EndRefusal(words);
}

// An option row as the line in words names it: its full name and the value
// as typed ("/FORMAT:x"; "/FORMAT" for an empty value).
CountedString<255> OptionAsGiven(const ArgEntry& row) {
  CountedString<255> text = "/";
  text.Append(row.name);
  if (!row.text.Empty()) {
    text.Append(':');
    text.Append(row.text);
  }
  return text;
}

std::int16_t RadixOf(const ArgEntry& format) {
  std::int16_t choice = MatchChoice(format.text, 4, "HEX OCT DEC ");
  constexpr std::string_view kWhyFormat = "HEX, OCT or DEC, or the start of one";
  if (choice == 0) FatalError(" Option not valid ", {OptionAsGiven(format).View(), kWhyFormat});
  if (choice < 0) FatalError(" Option not unique ", {OptionAsGiven(format).View(), kWhyFormat});
  constexpr std::int16_t kRadixOfChoice[] = {16, 8, 10};
  return kRadixOfChoice[choice - 1];
}

// Shows the help when the command line has no words; otherwise parses it,
// fills the run settings, opens the input and re-binds the output channel.
// Ends the program on any error.
void PrepareRun() {
  if (platform::CommandWordCount() == 0) {
    ShowHelp();
    // Bytes waiting on the standard input were perhaps meant for a dump.
    if (platform::StandardInputIsData())
      platform::WriteHostNote("to dump standard input, name it: bytelens -");
    platform::EndProgram(0);
  }
  ParseCommandLine(driver.paramTable, kParamRows, driver.optionTable, kOptionRows);

  ArgEntry& input = driver.paramTable[kInputRow];
  const ArgEntry& output = driver.paramTable[kOutputRow];
  RunSettings& settings = driver.settings;
  settings.count = driver.optionTable[kNumberRow].number;
  settings.skip = driver.optionTable[kSkipRow].number;
  settings.showChars = driver.optionTable[kCharsRow].text == "ON";
  // The character-name line takes half the lines: without it the default
  // count is doubled, but a count that was typed is kept.
  if (!settings.showChars && !driver.optionTable[kNumberRow].given) settings.count *= 2;
  settings.radix = RadixOf(driver.optionTable[kFormatRow]);

  // Refused before anything is opened or created: an output that is the
  // input would be emptied before it is read. Every name here is whole: the
  // parser refuses a word longer than an argument row holds (Command line
  // too long), so no name is ever shortened.
  constexpr std::string_view kWhySameFile = "the dump would overwrite what it reads";
  if (settings.skip < 0)
    FatalError(" SKIP must not be negative ",
               {OptionAsGiven(driver.optionTable[kSkipRow]).View(), "must not be negative"});
  if (output.given && !input.text.Empty() && platform::SameHostFile(input.file, output.file))
    FatalError(" Output file is the input file ", {platform::NameAsTyped(output.file), kWhySameFile});

  // The names travel on whole: the text, what was typed, the host path. The
  // input the existence test opened is moved on to the input's open, its
  // one owner.
  settings.inputName = input.file;
  settings.outputName = output.given ? output.file : platform::DosName();

  platform::SetFileOpenMode(platform::kOpenReadOnly);
  OpenInput(settings.inputName, std::move(input.kept));
  platform::SetFileOpenMode(platform::kOpenReadWrite);

  // Compared once more on the open files: one swapped in since is never
  // emptied. So are the standard streams, whose files no name tells
  // (>> in, 1<>in, < out; < f >> f), before anything is written: only when
  // the input holds bytes, since a file the shell emptied (> in) loses
  // nothing.
  bool streamSide = settings.inputName.text.Empty() || settings.outputName.text.Empty();
  platform::FileHandle guarded = streamSide && InputSize() == 0 ? platform::FileHandle{} : InputFile();
  platform::HostResult bound =
      platform::BindOutputToFile(settings.outputName, guarded, outputBuffer.bytes, kOutputBufferSize);
  if (bound.rule == platform::DosRule::OutputIsTheInput)
    FatalError(
        " Output file is the input file ",
        {settings.outputName.text.Empty() ? "standard output" : platform::NameAsTyped(settings.outputName),
         kWhySameFile});
  if (bound.error != platform::kNoError)
    platform::RunTimeError(
        kRebindSite, {platform::FailedStep::Create, bound.error, platform::NameAsTyped(settings.outputName),
                      bound.hostError, bound.rule});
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

void SetRunSettings(const RunSettings& settings) { driver.settings = settings; }

void WriteHeader() {
  // Known before the first line is written: a path that cannot be found
  // ends the run with the report alone.
  platform::HostResult expanded = platform::ExpandPath(driver.settings.inputName, headerPath);
  if (expanded.error != platform::kNoError)
    platform::RunTimeError(kHeaderSite,
                           {platform::FailedStep::Folder, expanded.error,
                            platform::NameAsTyped(driver.settings.inputName), expanded.hostError});
  platform::WriteText(" BYTELENS v. ");
  platform::WriteText(kProgramVersion);
  platform::WriteText("        At: ");
  WriteDate();
  platform::WriteText("  ");
  WriteTime();
  platform::WriteLineEnd();
  platform::WriteText("    Of file: ");
  platform::WriteText(headerPath.View());
  platform::WriteLineEnd();
}

void RunProgram() {
  InitCountryTables();
  PrepareRun();
  WriteHeader();
  BuildCharNames();
  RunScan(driver.settings);
  CloseInput();
  platform::EndProgram(0);
}
