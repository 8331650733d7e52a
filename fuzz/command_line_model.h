// SPDX-License-Identifier: MIT
// A second reading of the command-line rules, for the command_line target:
// the host-path conversion of the arguments, the words, the scan with its
// positional parameters, the option string, numbers, the values by kind and
// the messages. It is written from the rules alone and never calls the
// parser's or the platform's own helpers; file names are tested through the
// DOS name model (dos_name_model.h), which asks the host directly.
//
// Arguments: the first "--" is dropped, and after it an argument beginning
// with '-' is a name; before it, the first argument beginning with '-' and
// longer than "-" refuses the command line before any word is taken
// ("Option not found:  " and the argument). "-" is the standard stream: in
// a name row, the empty name. An argument holding a code 0..32 is split
// into words at those codes only when every word begins with '/';
// otherwise it is one word, blanks included, and one name.
//
// Host paths: an argument that is not split and has a '/' somewhere is
// converted (each '/' to '\', a leading one too, and a '\' to '?', so the
// DOS form is as long as the path) (a) whole, when it
// names a non-directory; (b) up to a later '/', when the text before that
// '/' names a non-directory; (c) whole, when the text before its last '/'
// (not the first character) names a directory and the text after it is
// not empty and holds no ':'. The host is only asked stat(2). The word a
// converted argument gives carries that host path, and its name is the
// host's own file.
//
// The scan: a word longer than 255 characters, or option text that grows
// past 255, is "Command line too long". A word from its first '/' on is
// option text; what stands before it is the next positional word, which
// fills the next parameter row by its kind ("Too many parameters" when
// there is none). Then the option text is taken apart at every '/', name
// and value split at the first ':', the name looked up as a case-blind
// prefix of at most 8 characters that begins exactly one row's name, the
// value stored by the row's kind. Every message is cut to 255 characters.
//
// Every refusal has its line in words: what was refused as typed (the word
// whole, or the option from its '/'), and why: a file's host reason (any),
// or the fixed reason of the message; an option not found in a word that
// looks like a new file in a missing folder (a '/' after its first
// character, a name without ':' behind its last) names that folder.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos_name_model.h"

namespace command_line_model {

constexpr std::size_t kLongest = 255;

// --- Host paths -----------------------------------------------------------

enum class HostType { None, Directory, Other };

inline HostType TypeOf(std::string_view path) {
  struct stat status;
  if (stat(std::string(path).c_str(), &status) != 0) return HostType::None;
  return S_ISDIR(status.st_mode) ? HostType::Directory : HostType::Other;
}

inline std::string DosForm(std::string_view path) {
  std::string converted;
  for (char character : path) converted += character == '/' ? '\\' : character == '\\' ? '?' : character;
  return converted;
}

inline bool IsBreak(char character) { return static_cast<unsigned char>(character) <= 32; }

// Whether DOS's split applies: the argument holds a code 0..32 and every
// word in it begins with '/' (or it holds no word).
inline bool Split(std::string_view argument) {
  bool breaks = false;
  bool start = true;
  bool optionsOnly = true;
  for (char character : argument) {
    if (IsBreak(character)) {
      breaks = true;
      start = true;
      continue;
    }
    if (start && character != '/') optionsOnly = false;
    start = false;
  }
  return breaks && optionsOnly;
}

// The arguments that give words: the first "--" left out.
inline std::vector<std::string> Given(const std::vector<std::string>& arguments) {
  std::vector<std::string> given;
  bool dashes = false;
  for (const std::string& argument : arguments) {
    if (!dashes && argument == "--") {
      dashes = true;
      continue;
    }
    given.push_back(argument);
  }
  return given;
}

// The first argument before a "--" that begins with '-' and is longer.
inline std::string Refused(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return {};
    if (argument.size() > 1 && argument[0] == '-') return argument;
  }
  return {};
}

// How many leading characters of the argument are a host path to convert.
inline std::size_t HostPathLength(std::string_view argument) {
  if (Split(argument)) return 0;
  if (argument.find('/') == std::string_view::npos) return 0;
  if (TypeOf(argument) == HostType::Other) return argument.size();  // (a)
  // (b): at most one leading part can be a non-directory, since nothing
  // lies behind one; every '/' but a first character is tried.
  for (std::size_t at = 1; at < argument.size(); ++at)
    if (argument[at] == '/' && TypeOf(argument.substr(0, at)) == HostType::Other) return at;
  std::size_t last = argument.rfind('/');  // (c)
  std::string_view after = argument.substr(last + 1);
  if (last >= 1 && !after.empty() && after.find(':') == std::string_view::npos &&
      TypeOf(argument.substr(0, last)) == HostType::Directory)
    return argument.size();
  return 0;
}

// The argument as the words receive it.
inline std::string Converted(std::string_view argument) {
  std::size_t length = HostPathLength(argument);
  return DosForm(argument.substr(0, length)) + std::string(argument.substr(length));
}

// A word, the argument it came from, and what it carries.
struct Word {
  std::string text;      // converted
  std::string typed;     // as typed
  std::string hostPath;  // the host path it begins with (empty: none)
  bool standardStream = false;
  std::size_t argument;  // from 0, among the given arguments
};

// The words of the given arguments: each argument converted, then split at
// codes 0..32 when DOS's split applies, else one word when not empty.
inline std::vector<Word> WordsOf(const std::vector<std::string>& given) {
  std::vector<Word> words;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::string& argument = given[i];
    std::size_t length = HostPathLength(argument);
    std::string converted = Converted(argument);
    if (!Split(argument)) {
      if (!argument.empty())
        words.push_back({converted, argument, argument.substr(0, length), argument == "-", i});
      continue;
    }
    std::size_t at = 0;
    while (at < argument.size()) {
      if (IsBreak(argument[at])) {
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < argument.size() && !IsBreak(argument[end])) ++end;
      words.push_back({argument.substr(at, end - at), argument.substr(at, end - at), "", false, i});
      at = end;
    }
  }
  return words;
}

// --- Numbers --------------------------------------------------------------

// Blanks, a sign, "$" for hexadecimal, then only digits, at least one; a
// decimal magnitude up to 2147483647, hexadecimal any 32 bits read as two's
// complement; a "-" negates modulo 2 to the power 32.
inline std::optional<std::int32_t> NumberOf(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool minus = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) minus = text[at++] == '-';
  bool hexadecimal = at < text.size() && text[at] == '$';
  if (hexadecimal) ++at;
  std::string_view digits = text.substr(at);
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char character : digits) {
    int digit = -1;
    if (character >= '0' && character <= '9')
      digit = character - '0';
    else if (hexadecimal && character >= 'a' && character <= 'f')
      digit = character - 'a' + 10;
    else if (hexadecimal && character >= 'A' && character <= 'F')
      digit = character - 'A' + 10;
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hexadecimal ? 16 : 10) + static_cast<std::uint64_t>(digit);
    if (magnitude > (hexadecimal ? 0xFFFFFFFFull : 2147483647ull)) return std::nullopt;
  }
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
  if (minus) bits = ~bits + 1u;
  return static_cast<std::int32_t>(bits);
}

// --- The scan ---------------------------------------------------------------

struct Row {
  std::uint8_t kind;  // 0 Switch, 1 Number, 2 Text, 3 UpperText, 4 FileName
  bool given;
  std::string name;
  std::int32_t number;
  std::string text;
};

// What the rules make of a command line: the rows filled in place, or the
// message that refuses it (without the label).
struct Outcome {
  bool refused = false;
  std::string message;
  // The line in words after "bytelens: ": subject ": " why; for a file
  // the host's reason, which the model does not compute (anyReason).
  std::string words;
  bool anyReason = false;
};

constexpr const char* kWhyNumber =
    "not a number: decimal, or hexadecimal after $ (quoted for the shell: '/S:$1C0')";

struct Scan {
  const model::Host& host;
  const std::vector<Word>& words;
  // The argument that refuses the line before any word (empty: none).
  std::string refused;

  // The empty name is the standard input: it exists and is never looked up
  // (an option such as /I: with no value and no default text). A name from
  // a host path is that host path; any other is looked up with its
  // spelling as typed.
  bool Exists(const std::string& name, const std::string& typed, const std::string& hostPath) const {
    if (name.empty()) return true;
    std::optional<model::Resolution> resolved =
        hostPath.empty() ? model::Resolve(host, name, typed, "") : model::HostResolution(hostPath, "");
    return resolved && model::Exists(*resolved);
  }

  static Outcome Refuse(std::string message, std::string subject, std::string why) {
    if (message.size() > kLongest) message.resize(kLongest);
    return {true, message, subject + ": " + why};
  }

  // An option's message names the row in full and repeats the value; a
  // positional word's repeats the word.
  static Outcome Rejected(const char* optionMessage, const char* wordMessage, const Row& row,
                          std::string_view value, bool option, std::string_view typed, const char* why) {
    if (option)
      return Refuse(std::string(optionMessage) + row.name + ":" + std::string(value), std::string(typed),
                    why);
    return Refuse(std::string(wordMessage) + std::string(value), std::string(typed), why);
  }

  std::string Typed(std::size_t n) const { return words[n].typed; }

  static std::string OptionList(const std::vector<Row>& options, const char* lead) {
    std::string list = std::string(lead) + "; the options are";
    for (const Row& row : options) list += " /" + row.name;
    return list;
  }

  std::optional<Outcome> Store(Row& row, std::string_view value, std::string_view hostPath, bool option,
                               std::string_view typedWord) const {
    switch (row.kind) {
      case 0: {
        std::string text = option && value.empty() ? "ON" : model::Upper(host, value);
        if (text != "ON" && text != "OFF")
          return Rejected("Illegal ON/OFF option: /", "Illegal ON/OFF parameter: ", row, value, option,
                          typedWord, "ON or OFF");
        row.text = text;
        break;
      }
      case 1: {
        std::optional<std::int32_t> number = NumberOf(value);
        if (!number)
          return Rejected("Illegal numeric option: /", "Illegal numeric parameter: ", row, value, option,
                          typedWord, kWhyNumber);
        row.text = std::string(value);
        row.number = *number;
        break;
      }
      case 2: row.text = std::string(value); break;
      case 3: row.text = model::Upper(host, value); break;
      case 4: {
        // The row's current text is the default extension.
        std::string name = model::Upper(host, value);
        std::string typed(value);
        std::string path(hostPath);
        if (value.find('.') == std::string_view::npos) {
          name += row.text;
          typed += row.text;
          if (!path.empty()) path += row.text;
        }
        if (name.size() > kLongest) name.resize(kLongest);
        if (typed.size() > kLongest) typed.resize(kLongest);
        if (path.size() > kLongest) path.resize(kLongest);
        if (!Exists(name, typed, path)) {
          Outcome refused = Rejected("File not known, option: /", "File not known, parameter: ", row, value,
                                     option, typedWord, "");
          refused.anyReason = true;
          return refused;
        }
        row.text = name;
        break;
      }
      default:
        return Refuse("Illegal syntax, option: " + row.name, std::string(typedWord),
                      "the table gives the row a kind that the parser does not know");
    }
    row.given = true;
    return std::nullopt;
  }

  Outcome Run(std::vector<Row>& parameters, std::vector<Row>& options) const {
    const char* tooLong = "a word, or all options together, hold more than 255 characters";
    std::string optionText;
    // For each character of the option text, the word it came from.
    std::vector<std::size_t> origin;
    std::size_t positional = 0;
    if (!refused.empty())
      return Refuse(" Option not found:  " + refused, refused,
                    "options are written /NAME:value; a file named " + refused + " is ./" + refused);
    for (std::size_t n = 0; n < words.size(); ++n) {
      std::string_view word = words[n].text;
      std::string typed = Typed(n);
      if (word.size() > kLongest) return Refuse("Command line too long", typed, tooLong);
      std::size_t slash = word.find('/');
      if (slash != std::string_view::npos) {
        optionText += word.substr(slash);
        origin.resize(optionText.size(), n);
        if (optionText.size() > kLongest) return Refuse("Command line too long", typed, tooLong);
        if (slash == 0) continue;
      }
      std::string typedPart = typed.substr(0, slash);
      if (++positional > parameters.size())
        return Refuse("Too many parameters", typedPart, "only an input and an output name are taken");
      Row& row = parameters[positional - 1];
      // "-" in a name row is the empty name, the standard stream.
      if (words[n].standardStream && (row.kind == 2 || row.kind == 3 || row.kind == 4)) {
        row.text.clear();
        row.given = true;
        continue;
      }
      // A host path is the whole positional part; options begin behind it.
      std::string_view hostPath = words[n].hostPath;
      if (hostPath.size() != word.substr(0, slash).size()) hostPath = {};
      if (std::optional<Outcome> refusal = Store(row, word.substr(0, slash), hostPath, false, typedPart))
        return *refusal;
    }

    std::string_view rest = optionText;
    while (!rest.empty()) {
      std::size_t at = optionText.size() - rest.size();
      std::size_t next = rest.find('/', 1);
      std::string_view option =
          rest.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
      std::string typedOption = "/" + std::string(option);
      std::size_t colon = option.find(':');
      std::string_view name = option.substr(0, colon);
      std::string_view value =
          colon == std::string_view::npos ? std::string_view() : option.substr(colon + 1);
      if (name.empty())
        return Refuse(" Option must be specifyed: /", typedOption, "an option name must follow /");
      std::string wanted = model::Upper(host, name);
      std::vector<std::size_t> matches;
      for (std::size_t row = 0; row < options.size(); ++row)
        if (wanted.size() <= 8 && options[row].name.starts_with(wanted)) matches.push_back(row);
      if (matches.empty()) {
        std::string word = Typed(origin[at]);
        std::size_t last = word.rfind('/');
        if (last != std::string::npos && last > 0 && last + 1 < word.size() &&
            word.find(':', last) == std::string::npos)
          return Refuse(" Option not found:  /" + std::string(name), word,
                        "no such folder: " + word.substr(0, last) +
                            "; a / that does not continue an existing host path starts an option");
        return Refuse(" Option not found:  /" + std::string(name), typedOption,
                      OptionList(options, "no such option"));
      }
      if (matches.size() > 1)
        return Refuse(" Option not unique:  /" + std::string(name), typedOption,
                      OptionList(options, "more than one option begins so"));
      if (std::optional<Outcome> refused = Store(options[matches.front()], value, {}, true, typedOption))
        return *refused;
    }
    return {};
  }
};

}  // namespace command_line_model
