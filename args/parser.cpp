// SPDX-License-Identifier: MIT
// The argument parser. The scan splits the command line into positional
// words, which fill the parameter table in order, and option text (every
// word or word tail from a "/" on), which is then taken apart as /NAME:value
// options into the option table. Names are case-blind unique prefixes;
// values are stored by the row's kind. Every problem ends the program with
// one line: the error context, then the message.
#include "args/parser.h"

#include "nls/case_tables.h"
#include "nls/environment.h"
#include "platform/channel.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/program.h"

namespace {

// A typed name longer than a row's name is no prefix of it; a word or an
// option string longer than a row's text has no room.
constexpr int kRowNameLength = decltype(ArgEntry::name)::capacity;
constexpr std::size_t kTextCapacity = decltype(ArgEntry::text)::capacity;
constexpr int kErrorStatus = 1;

struct ParserState {
  // The label in front of every message; the scan sets it.
  CountedString<13> errorContext{"Parameters: "};
};

constinit ParserState parser{};

// Writes the error context and the message as one line, then ends the
// program with exit status 1.
[[noreturn]] void ReportArgError(const CountedString<255>& message) {
  platform::WriteText(parser.errorContext.View());
  platform::WriteText(message.View());
  platform::WriteLineEnd();
  platform::EndProgram(kErrorStatus);
}

bool IsOnOrOff(const CountedString<255>& text) { return text == "ON" || text == "OFF"; }

// A name row's value for the file services: its text beside the value as
// typed and the host path it was converted from (none: empty), each with
// the extension that text was given. (A file the existence test left in
// the row for an earlier value is closed by the next test.)
void SetName(ArgEntry& row, const CountedString<255>& typed, const CountedString<255>& extension,
             std::string_view hostPath) {
  row.file.text = row.text;
  row.file.typed = typed;
  row.file.typed.Append(extension);
  row.file.hostPath = hostPath;
  if (!hostPath.empty()) row.file.hostPath.Append(extension);
}

[[noreturn]] void Report(std::string_view message, std::string_view tail) {
  CountedString<255> line = message;
  line.Append(tail);
  ReportArgError(line);
}

// An option's message names the row and repeats the value as typed.
[[noreturn]] void ReportOptionValue(std::string_view message, const ArgEntry& row,
                                    const CountedString<255>& value) {
  CountedString<255> line = message;
  line.Append(row.name);
  line.Append(':');
  line.Append(value);
  ReportArgError(line);
}

[[noreturn]] void ReportIllegalSyntax(const ArgEntry& row) {
  Report("Illegal syntax, option: ", row.name.View());
}

// Where a value comes from, and so what its messages say: an option's name
// the row and repeat the value ("/NAME:value"), a positional word's repeat
// the word.
struct ValueSource {
  const char* onOffMessage;
  const char* numericMessage;
  const char* fileMessage;
  bool option;
};
constexpr ValueSource kOptionValue{"Illegal ON/OFF option: /", "Illegal numeric option: /",
                                   "File not known, option: /", true};
constexpr ValueSource kParameterWord{
    "Illegal ON/OFF parameter: ", "Illegal numeric parameter: ", "File not known, parameter: ", false};

[[noreturn]] void ReportValue(const char* message, const ValueSource& source, const ArgEntry& row,
                              const CountedString<255>& value) {
  if (source.option) ReportOptionValue(message, row, value);
  Report(message, value.View());
}

// Stores a value in its row by the row's kind; hostPath is the host path a
// positional word was converted from (empty: none).
void StoreValue(ArgEntry& row, const CountedString<255>& value, std::string_view hostPath,
                const ValueSource& source) {
  switch (row.kind) {
    case ArgKind::Switch:
      // A switch option named without a value is switched on (a positional
      // word is never empty).
      row.text = value.Empty() ? CountedString<255>("ON") : UpperString(value);
      if (!IsOnOrOff(row.text)) ReportValue(source.onOffMessage, source, row, value);
      row.given = true;
      return;
    case ArgKind::Number: {
      row.text = value;
      Int32Conversion conversion = TextToInt32(value.View());
      row.number = conversion.value;
      if (conversion.failurePosition != 0) ReportValue(source.numericMessage, source, row, value);
      row.given = true;
      return;
    }
    case ArgKind::Text:
      row.text = value;
      row.given = true;
      return;
    case ArgKind::UpperText:
      row.text = UpperString(value);
      SetName(row, value, "", hostPath);
      row.given = true;
      return;
    case ArgKind::FileName: {
      // A name with no "." anywhere gets the default extension, which holds
      // its own dot.
      CountedString<255> extension = value.Find('.') == 0 ? row.text : CountedString<255>();
      row.text = UpperString(value);
      row.text.Append(extension);
      SetName(row, value, extension, hostPath);
      if (!FileExists(row.file)) ReportValue(source.fileMessage, source, row, value);
      row.given = true;
      return;
    }
  }
  ReportIllegalSyntax(row);
}

// Cutting a word or the option text would silently drop or change what the
// user typed, so an overlong line is refused instead.
void AppendOptionPiece(CountedString<255>& optionText, std::string_view piece) {
  if (optionText.Length() + piece.size() > kTextCapacity) ReportArgError("Command line too long");
  optionText.Append(piece);
}

int DigitValue(char character, bool hexadecimal) {
  if (character >= '0' && character <= '9') return character - '0';
  if (!hexadecimal) return -1;
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

Int32Conversion Failure(std::size_t index) { return {0, static_cast<std::int16_t>(index + 1)}; }

// Takes a text of /NAME:value options apart into the option table.
void ParseOptionString(const CountedString<255>& optionText, ArgEntry options[], std::int16_t optionCount) {
  CountedString<255> working = optionText;
  std::uint8_t savedMode = platform::FileOpenMode();
  platform::SetFileOpenMode(platform::kOpenReadOnly);

  while (working.Find('/') != 0) {
    // The option runs from the second character up to the next "/".
    std::size_t next = working.View().find('/', 1);
    CountedString<255> option =
        working.View().substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
    if (next == std::string_view::npos) {
      working = "";
    } else {
      working.Delete(1, static_cast<int>(next));
    }

    // Only the first ":" separates the name from the value.
    CountedString<255> typedName = option;
    CountedString<255> value;
    int colon = option.Find(':');
    if (colon != 0) {
      typedName.Truncate(colon - 1);
      value = option.View().substr(static_cast<std::size_t>(colon));
    }

    // The messages are the program's own texts, character for character, as
    // its users and their scripts know them. The blank that leads these three
    // (behind the context's trailing one, so two stand after "Parameters:"),
    // the double blank before "/" and "specifyed" are meant: do not tidy them.
    if (typedName.Empty()) ReportArgError(" Option must be specifyed: /");
    std::int16_t row = FindOption(typedName, options, optionCount);
    if (row == -1) Report(" Option not unique:  /", typedName.View());
    if (row == 0) Report(" Option not found:  /", typedName.View());
    StoreValue(options[row - 1], value, {}, kOptionValue);
  }

  platform::SetFileOpenMode(savedMode);
}

}  // namespace

void ParseCommandLine(ArgEntry parameters[], std::int16_t parameterCount, ArgEntry options[],
                      std::int16_t optionCount) {
  std::uint8_t savedMode = platform::FileOpenMode();
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  parser.errorContext = "Parameters: ";

  CountedString<255> optionText;
  int positional = 0;
  int words = platform::CommandWordCount();
  for (int n = 1; n <= words; ++n) {
    std::string_view word = platform::CommandWord(n);
    if (word.size() > kTextCapacity) ReportArgError("Command line too long");
    std::size_t slash = word.find('/');
    if (slash == 0) {
      AppendOptionPiece(optionText, word);
      continue;
    }
    if (slash != std::string_view::npos) {
      AppendOptionPiece(optionText, word.substr(slash));
      word = word.substr(0, slash);
    }
    ++positional;
    if (positional > parameterCount) ReportArgError("Too many parameters");
    // A converted host path is the whole positional part: options glued to
    // it begin at its end.
    std::string_view hostPath = platform::CommandWordHostPath(n);
    if (hostPath.size() != word.size()) hostPath = {};
    StoreValue(parameters[positional - 1], word, hostPath, kParameterWord);
  }

  ParseOptionString(optionText, options, optionCount);
  platform::SetFileOpenMode(savedMode);
}

std::int16_t FindOption(const CountedString<255>& typedName, const ArgEntry options[],
                        std::int16_t optionCount) {
  CountedString<255> wanted = UpperString(typedName);
  // No stored name is longer than 8, so a longer typed name matches nothing.
  if (wanted.Length() > kRowNameLength) return 0;
  std::int16_t result = 0;
  for (int row = 1; row <= optionCount; ++row) {
    if (!options[row - 1].name.View().starts_with(wanted.View())) continue;
    // No preference for an exact match: a second match makes it ambiguous.
    if (result != 0) return -1;
    result = static_cast<std::int16_t>(row);
  }
  return result;
}

Int32Conversion TextToInt32(std::string_view text) {
  std::size_t index = 0;
  while (index < text.size() && text[index] == ' ') ++index;
  bool negative = false;
  if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
    negative = text[index] == '-';
    ++index;
  }
  bool hexadecimal = index < text.size() && text[index] == '$';
  if (hexadecimal) ++index;
  // At least one digit; a missing one fails just past the end.
  if (index == text.size()) return Failure(index);

  std::uint32_t magnitude = 0;
  for (; index < text.size(); ++index) {
    int digit = DigitValue(text[index], hexadecimal);
    if (digit < 0) return Failure(index);
    if (hexadecimal) {
      // A digit that would push a set bit out of the 32 bits fails.
      if (magnitude > 0x0FFFFFFFu) return Failure(index);
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(digit);
      continue;
    }
    if (magnitude > (2147483647u - static_cast<std::uint32_t>(digit)) / 10) return Failure(index);
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(digit);
  }
  // Hexadecimal digits are the 32 bits of a two's-complement number; a sign
  // negates modulo 2 to the power 32.
  if (negative) magnitude = 0u - magnitude;
  return {static_cast<std::int32_t>(magnitude), 0};
}
