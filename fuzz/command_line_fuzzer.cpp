// The command-line scan and the option string on any command line, against
// the program's own tables (I and O; NUMBER, SKIP, CHARS, FORMAT, TEST, as
// the driver holds them) and against tables with a row of every kind, a
// default extension and two names of which one begins the other.
//
// When the scan returns: every row that was not given is as it was; a given
// Switch holds "ON" or "OFF", a given Number the value TextToInt32 gives for
// its text, a given UpperText or FileName an upper-cased text, and a given
// FileName names a file that exists; rows of no kind are never given; the
// positional words fill the parameter rows in order; the open mode is back;
// nothing was written. When it reports: the program ends with status 1 after
// exactly one line on the console, the label and one of the parser's
// messages.
//
// The scan runs in a folder with files to name. Backslashes are taken out
// of the command line, so every name stays inside that folder (the name
// resolution has a target of its own).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "args/parser.h"
#include "fuzz_support.h"
#include "nls/case_tables.h"
#include "nls/environment.h"
#include "platform/command_line.h"
#include "platform/files.h"

namespace {

// The driver's tables (dump/driver.cpp).
constexpr ArgEntry kProgramParameters[] = {
    {ArgKind::FileName, false, "I", 0, ""},
    {ArgKind::UpperText, false, "O", 0, ""},
};
constexpr ArgEntry kProgramOptions[] = {
    {ArgKind::Number, false, "NUMBER", 150, ""}, {ArgKind::Number, false, "SKIP", 0, ""},
    {ArgKind::Switch, false, "CHARS", 0, "ON"},  {ArgKind::Text, false, "FORMAT", 0, "HEX"},
    {ArgKind::Switch, false, "TEST", 0, "OFF"},
};

// Every kind, two of no kind, a default extension, LIST and LISTALL.
constexpr ArgEntry kGeneralParameters[] = {
    {ArgKind::Switch, false, "MODE", 0, "OFF"},     {ArgKind::Number, false, "COUNT", -1, ""},
    {ArgKind::FileName, false, "FILE", 0, ".BIN"},  {ArgKind::Text, false, "WORD", 3, "w"},
    {ArgKind::UpperText, false, "UP", 0, "u"},      {static_cast<ArgKind>(9), false, "ODD", 0, "odd"},
};
constexpr ArgEntry kGeneralOptions[] = {
    {ArgKind::FileName, false, "INPUT", 0, ".BIN"}, {ArgKind::UpperText, false, "UPPER", 0, "u"},
    {ArgKind::Switch, false, "LIST", 0, "OFF"},     {ArgKind::Switch, false, "LISTALL", 0, "OFF"},
    {static_cast<ArgKind>(5), false, "STRANGE", 7, "s"},
    {ArgKind::Text, false, "WORD", 0, "w"},          {ArgKind::Number, false, "N", 0, ""},
};

constexpr std::string_view kLabel = "Parameters: ";

// The parser's messages: whole, or followed by what the user typed.
constexpr std::string_view kWholeMessages[] = {
    "Too many parameters",
    "Command line too long",
    " Option must be specifyed: /",
};
constexpr std::string_view kMessagesWithText[] = {
    "Illegal ON/OFF parameter: ", "Illegal numeric parameter: ", "File not known, parameter: ",
    "Illegal syntax, option: ",   " Option not unique:  /",      " Option not found:  /",
    "Illegal ON/OFF option: /",   "Illegal numeric option: /",   "File not known, option: /",
};

struct Tables {
  ArgEntry* parameters;
  std::int16_t parameterCount;
  ArgEntry* options;
  std::int16_t optionCount;
};

void Parse(void* context) {
  auto* tables = static_cast<Tables*>(context);
  ParseCommandLine(tables->parameters, tables->parameterCount, tables->options, tables->optionCount);
}

bool SameRow(const ArgEntry& row, const ArgEntry& before) {
  return row.kind == before.kind && row.given == before.given && row.name == before.name &&
         row.number == before.number && row.text == before.text;
}

bool IsKnownKind(ArgKind kind) { return static_cast<std::uint8_t>(kind) <= 4; }

bool IsUpperCased(const CountedString<255>& text) { return UpperString(text) == text; }

void CheckRow(const ArgEntry& row, const ArgEntry& before) {
  if (row.kind != before.kind || !(row.name == before.name)) fuzz::Fail("a row's kind or name changed");
  if (!row.given) {
    if (!SameRow(row, before)) fuzz::Fail("a row not given was changed");
    return;
  }
  if (!IsKnownKind(row.kind)) fuzz::Fail("a row of no kind was given");
  switch (row.kind) {
    case ArgKind::Switch:
      if (!(row.text == "ON") && !(row.text == "OFF")) fuzz::Fail("a switch holds neither ON nor OFF");
      return;
    case ArgKind::Number: {
      Int32Conversion conversion = TextToInt32(row.text.View());
      if (conversion.failurePosition != 0) fuzz::Fail("a number's text does not convert");
      if (conversion.value != row.number) fuzz::Fail("a number differs from its text's value");
      return;
    }
    case ArgKind::Text:
      return;
    case ArgKind::UpperText:
      if (!IsUpperCased(row.text)) fuzz::Fail("an upper-case text holds lower case");
      return;
    case ArgKind::FileName:
      if (!IsUpperCased(row.text)) fuzz::Fail("a file name holds lower case");
      platform::SetFileOpenMode(platform::kOpenReadOnly);
      if (!FileExists(row.text)) fuzz::Fail("a file name names no file");
      platform::SetFileOpenMode(platform::kOpenReadWrite);
      return;
  }
}

// The words that fill parameter rows: every word that does not begin with
// "/", cut before its first "/".
int PositionalWords(std::string_view tail) {
  int count = 0;
  std::size_t at = 0;
  while (at < tail.size()) {
    if (static_cast<unsigned char>(tail[at]) <= 32) {
      ++at;
      continue;
    }
    if (tail[at] != '/') ++count;
    while (at < tail.size() && static_cast<unsigned char>(tail[at]) > 32) ++at;
  }
  return count;
}

void CheckReport(const std::string& console) {
  if (console.size() < 2 || console.compare(console.size() - 2, 2, "\r\n") != 0)
    fuzz::Fail("a report that is not one line");
  std::string_view line(console.data(), console.size() - 2);
  if (line.find_first_of("\r\n") != std::string_view::npos) fuzz::Fail("a report of more than one line");
  if (!line.starts_with(kLabel)) fuzz::Fail("a report without the label");
  line.remove_prefix(kLabel.size());
  for (std::string_view message : kWholeMessages)
    if (line == message) return;
  for (std::string_view message : kMessagesWithText)
    if (line.starts_with(message)) return;
  fuzz::Fail("a report that is none of the parser's messages");
}

template <std::size_t P, std::size_t O>
void Check(std::string_view tail, const ArgEntry (&parameterDefaults)[P], const ArgEntry (&optionDefaults)[O]) {
  ArgEntry parameters[P];
  ArgEntry options[O];
  std::copy(std::begin(parameterDefaults), std::end(parameterDefaults), parameters);
  std::copy(std::begin(optionDefaults), std::end(optionDefaults), options);
  Tables tables{parameters, static_cast<std::int16_t>(P), options, static_cast<std::int16_t>(O)};
  platform::SetFileOpenMode(platform::kOpenReadWrite);

  fuzz::ProgramRun run = fuzz::RunOnProgramThread(Parse, &tables);
  std::string console = fuzz::ConsoleText();
  if (run.ended) {
    if (run.status != 1) fuzz::Fail("a report with a status other than 1");
    CheckReport(console);
    return;
  }
  if (!console.empty()) fuzz::Fail("the scan returned after writing");
  if (platform::FileOpenMode() != platform::kOpenReadWrite) fuzz::Fail("the open mode was not restored");
  int given = 0;
  for (std::size_t row = 0; row < P; ++row) {
    CheckRow(parameters[row], parameterDefaults[row]);
    if (parameters[row].given) {
      if (static_cast<int>(row) != given) fuzz::Fail("parameter rows not filled in order");
      ++given;
    }
  }
  if (given != PositionalWords(tail)) fuzz::Fail("positional words and given rows differ");
  for (std::size_t row = 0; row < O; ++row) CheckRow(options[row], optionDefaults[row]);
}

void MakeFile(const std::string& name) {
  FILE* file = std::fopen(name.c_str(), "w");
  if (file == nullptr) fuzz::Fail("cannot make the folder's files");
  std::fputs("x", file);
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = fuzz::MakeFolder("bytelens-scan");
  for (const char* name : {"data.bin", "Other.Bin", "noext", "a.b.c", "DATA.BIN"}) MakeFile(folder + "/" + name);
  MakeFile(folder + "/ro.bin");
  chmod((folder + "/ro.bin").c_str(), 0444);
  mkdir((folder + "/sub").c_str(), 0755);
  mkdir((folder + "/dir.bin").c_str(), 0755);
  if (chdir(folder.c_str()) != 0) fuzz::Fail("cannot enter the folder");
  InitCountryTables();
  fuzz::UseConsolePipe();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string tail(reinterpret_cast<const char*>(data), size);
  std::replace(tail.begin(), tail.end(), '\\', '_');
  platform::UseCommandLine(tail);
  Check(tail, kProgramParameters, kProgramOptions);
  Check(tail, kGeneralParameters, kGeneralOptions);
  return 0;
}
