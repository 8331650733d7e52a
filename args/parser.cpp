// SPDX-License-Identifier: MIT
// The argument parser. The scan splits the command line into positional
// words, which fill the parameter table in order, and option text (every
// word or word tail from a "/" on), which is then taken apart as /NAME:value
// options into the option table. Names are case-blind unique prefixes;
// values are stored by the row's kind. Every problem ends the program with
// one line: the error context, then the message.
#include "args/parser.h"

#include <cstring>
#include <utility>

#include "nls/case_tables.h"
#include "nls/environment.h"
#include "platform/console/channel.h"
#include "platform/console/program.h"
#include "platform/files/files.h"
#include "platform/process/command_line.h"

namespace {

// A typed name longer than a row's name is no prefix of it; a word or an
// option string longer than a row's text has no room.
constexpr int kRowNameLength = decltype(ArgEntry::name)::capacity;
constexpr std::size_t kTextCapacity = decltype(ArgEntry::text)::capacity;

// The reasons of the lines in words, in the voice of the usual tools.
constexpr std::string_view kWhyNumber =
    "not a number: decimal, or hexadecimal after $ (quoted for the shell: '/S:$1C0')";
constexpr std::string_view kWhyOnOff = "ON or OFF";
constexpr std::string_view kWhyNoName = "an option name must follow /";
constexpr std::string_view kWhyTooLong = "a word, or all options together, hold more than 255 characters";
constexpr std::string_view kWhyTooMany = "only an input and an output name are taken";
constexpr std::string_view kWhyNoSyntax = "the table gives the row a kind that the parser does not know";

// The reason that lists the table's option names, put together in fixed
// room: the names are the table's own, never a user's word (a reason that
// names a word is handed on in parts, so the word is never cut).
struct WordsText {
  char text[3 * 255];
  std::size_t length = 0;
  WordsText& operator<<(std::string_view part) {
    std::size_t room = sizeof text - length;
    std::size_t taken = part.size() < room ? part.size() : room;
    for (std::size_t i = 0; i < taken; ++i) text[length + i] = part[i];
    length += taken;
    return *this;
  }
  std::string_view View() const { return {text, length}; }
};

struct ParserState {
  // The label in front of every message; the scan sets it.
  CountedString<13> errorContext{"Parameters: "};
  // The option table of the parse under way, for the words that list it.
  const ArgEntry* options = nullptr;
  std::int16_t optionCount = 0;
  // For each character of the option text, the command word it came from.
  std::int16_t optionWord[kTextCapacity + 1] = {};
  WordsText why;
};

constinit ParserState parser{};

// Writes the error context and the message as one line, then the line in
// words, and ends the program with exit status 1.
[[noreturn]] void ReportArgError(const CountedString<255>& message, const platform::RefusalWords& words) {
  platform::WriteText(parser.errorContext.View());
  platform::WriteText(message.View());
  platform::WriteLineEnd();
  platform::EndRefusal(words);
}

// "the options are /NAME ..." from the table in use.
std::string_view OptionList(std::string_view lead) {
  parser.why.length = 0;
  parser.why << lead << "; the options are";
  for (int row = 0; row < parser.optionCount; ++row) parser.why << " /" << parser.options[row].name.View();
  return parser.why.View();
}

bool IsOnOrOff(const CountedString<255>& text) { return text == "ON" || text == "OFF"; }

// A name row's value for the file services: its text beside the value as
// typed and the host path it was converted from (none: empty), each with
// the extension that text was given. A file the existence test kept for an
// earlier value is closed first.
void SetName(ArgEntry& row, const CountedString<255>& typed, const CountedString<255>& extension,
             std::string_view hostPath) {
  row.kept = {};
  row.file.text = row.text;
  row.file.typed = typed;
  row.file.typed.Append(extension);
  row.file.hostPath = hostPath;
  if (!hostPath.empty()) row.file.hostPath.Append(extension);
}

[[noreturn]] void Report(std::string_view message, std::string_view tail,
                         const platform::RefusalWords& words) {
  CountedString<255> line = message;
  line.Append(tail);
  ReportArgError(line, words);
}

// An option's message names the row and repeats the value as typed.
[[noreturn]] void ReportOptionValue(std::string_view message, const ArgEntry& row,
                                    const CountedString<255>& value, const platform::RefusalWords& words) {
  CountedString<255> line = message;
  line.Append(row.name);
  line.Append(':');
  line.Append(value);
  ReportArgError(line, words);
}

[[noreturn]] void ReportIllegalSyntax(const ArgEntry& row, std::string_view typed) {
  Report("Illegal syntax, option: ", row.name.View(), {typed, kWhyNoSyntax});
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
                              const CountedString<255>& value, const platform::RefusalWords& words) {
  if (source.option) ReportOptionValue(message, row, value, words);
  Report(message, value.View(), words);
}

// Stores a value in its row by the row's kind; hostPath is the host path a
// positional word was converted from (empty: none), typed the word or
// option as the user typed it, for the line in words.
void StoreValue(ArgEntry& row, const CountedString<255>& value, std::string_view hostPath,
                std::string_view typed, const ValueSource& source) {
  switch (row.kind) {
    case ArgKind::Switch:
      // A switch option named without a value is switched on (a positional
      // word is never empty).
      row.text = value.Empty() ? CountedString<255>("ON") : UpperString(value);
      if (!IsOnOrOff(row.text)) ReportValue(source.onOffMessage, source, row, value, {typed, kWhyOnOff});
      row.given = true;
      return;
    case ArgKind::Number: {
      row.text = value;
      Int32Conversion conversion = TextToInt32(value.View());
      row.number = conversion.value;
      if (conversion.failurePosition != 0)
        ReportValue(source.numericMessage, source, row, value, {typed, kWhyNumber});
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
      FileExistence found = CheckFileExists(row.file);
      if (!found.exists)
        ReportValue(source.fileMessage, source, row, value, {typed, std::strerror(found.whyNot)});
      row.kept = std::move(found.kept);
      row.given = true;
      return;
    }
  }
  ReportIllegalSyntax(row, typed);
}

// A row whose value is a name: "-" gives it the standard stream.
bool IsName(ArgKind kind) {
  return kind == ArgKind::FileName || kind == ArgKind::UpperText || kind == ArgKind::Text;
}

[[noreturn]] void ReportTooLong(std::string_view word) {
  ReportArgError("Command line too long", {word, kWhyTooLong});
}

// Cutting a word or the option text would silently drop or change what the
// user typed, so an overlong line is refused instead. Each character
// remembers the word it came from.
void AppendOptionPiece(CountedString<255>& optionText, std::string_view piece, int word) {
  if (optionText.Length() + piece.size() > kTextCapacity) ReportTooLong(platform::CommandWordAsTyped(word));
  for (std::size_t i = 0; i < piece.size(); ++i)
    parser.optionWord[static_cast<std::size_t>(optionText.Length()) + i] = static_cast<std::int16_t>(word);
  optionText.Append(piece);
}

// Whether a word looks like a host path whose folder is missing: a "/"
// after its first character, and behind its last "/" a name without ":",
// as a new file's name would be. Its refused option is that folder's want.
bool LooksLikeMissingFolder(std::string_view word) {
  std::size_t last = word.rfind('/');
  if (last == std::string_view::npos || last == 0 || last + 1 == word.size()) return false;
  return word.substr(last + 1).find(':') == std::string_view::npos;
}

[[noreturn]] void ReportNotFound(const CountedString<255>& typedName, std::string_view option, int word) {
  std::string_view typedWord = platform::CommandWordAsTyped(word);
  if (LooksLikeMissingFolder(typedWord)) {
    Report(" Option not found:  /", typedName.View(),
           {typedWord,
            "no such folder: ",
            {typedWord.substr(0, typedWord.rfind('/')),
             "; a / that does not continue an existing host path starts an option"}});
  }
  Report(" Option not found:  /", typedName.View(), {option, OptionList("no such option")});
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
  parser.options = options;
  parser.optionCount = optionCount;

  // Where the working copy begins in the option text.
  std::size_t consumed = 0;
  while (working.Find('/') != 0) {
    // The option runs from the second character up to the next "/".
    std::size_t next = working.View().find('/', 1);
    CountedString<255> option =
        working.View().substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
    // The option as typed, its "/" included, and the word it came from.
    CountedString<255> typedOption = "/";
    typedOption.Append(option);
    int word = parser.optionWord[consumed];
    if (next == std::string_view::npos) {
      working = "";
    } else {
      working.Delete(1, static_cast<int>(next));
      consumed += next;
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
    if (typedName.Empty()) ReportArgError(" Option must be specifyed: /", {typedOption.View(), kWhyNoName});
    std::int16_t row = FindOption(typedName, options, optionCount);
    if (row == -1)
      Report(" Option not unique:  /", typedName.View(),
             {typedOption.View(), OptionList("more than one option begins so")});
    if (row == 0) ReportNotFound(typedName, typedOption.View(), word);
    StoreValue(options[row - 1], value, {}, typedOption.View(), kOptionValue);
  }

  platform::SetFileOpenMode(savedMode);
}

}  // namespace

void ParseCommandLine(ArgEntry parameters[], std::int16_t parameterCount, ArgEntry options[],
                      std::int16_t optionCount) {
  std::uint8_t savedMode = platform::FileOpenMode();
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  parser.errorContext = "Parameters: ";

  // An argument such as -C or --length=30 is no name: refused before any
  // word is taken, so nothing is looked up or opened for the line.
  if (int refused = platform::CommandRefusedArgument(); refused != 0) {
    std::string_view argument = platform::CommandArgument(refused);
    Report(" Option not found:  ", argument,
           {argument, "options are written /NAME:value; a file named ", {argument, " is ./", argument}});
  }

  CountedString<255> optionText;
  int positional = 0;
  int words = platform::CommandWordCount();
  for (int n = 1; n <= words; ++n) {
    std::string_view word = platform::CommandWord(n);
    // The word as typed has the word's length and layout.
    std::string_view typed = platform::CommandWordAsTyped(n);
    if (word.size() > kTextCapacity) ReportTooLong(typed);
    std::size_t slash = word.find('/');
    if (slash == 0) {
      AppendOptionPiece(optionText, word, n);
      continue;
    }
    if (slash != std::string_view::npos) {
      AppendOptionPiece(optionText, word.substr(slash), n);
      word = word.substr(0, slash);
      typed = typed.substr(0, slash);
    }
    ++positional;
    if (positional > parameterCount) ReportArgError("Too many parameters", {typed, kWhyTooMany});
    // "-" is the standard stream: the empty name, never looked up.
    ArgEntry& row = parameters[positional - 1];
    if (platform::CommandWordIsStandardStream(n) && IsName(row.kind)) {
      row.text = "";
      row.file = platform::DosName();
      row.kept = {};
      row.given = true;
      continue;
    }
    // A converted host path is the whole positional part: options glued to
    // it begin at its end.
    std::string_view hostPath = platform::CommandWordHostPath(n);
    if (hostPath.size() != word.size()) hostPath = {};
    StoreValue(row, word, hostPath, typed, kParameterWord);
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
