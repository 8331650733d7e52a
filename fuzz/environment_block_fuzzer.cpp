// SPDX-License-Identifier: MIT
// The environment block built from a random environment, read back through
// the program's queries. Strings of any size (now and then one far beyond
// 32 KiB, with variables behind it), empty ones, '=' in values, names that
// repeat or begin alike. A reading written here says what each query must
// give:
//   - the block is the non-empty strings in their order, each with its zero
//     byte (one empty string when there are none), a zero end mark, the
//     count 1 as two bytes, the running executable as a DOS path and a zero;
//   - EnvCount is the number of strings; EnvString(n) is the n-th, its first
//     255 characters, and empty for n outside 1..EnvCount;
//   - GetEnvValue(name) is the first string (as EnvString gives it) that
//     begins with the name upper-cased, from behind its first '=' (the whole
//     string without one), or empty;
//   - ProgramPath is "C:", the executable's host path with '\' for '/' and
//     a..z upper-cased, a closing "." when its file name has none, cut at
//     255 characters;
//   - WholeEnvValue and WholeProgramPath are the same, from the whole
//     strings, never cut.
// The names asked for are each string's name, with and without its '=',
// cut short, in lower case, the empty name and one that no string has.
//
// Input: the strings, each ended by a zero byte (two in a row make an empty
// string). A string that begins with byte 1 is a huge one: the next byte
// sets its size beyond 32 KiB, the rest is repeated to fill it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "nls/environment.h"
#include "platform/process/environment_block.h"

namespace {

// Every query walks the block afresh, once for each string before the one
// it asks for: a block with a huge string holds fewer of them.
constexpr std::size_t kMostStrings = 120;
constexpr std::size_t kMostStringsBesideHuge = 12;
constexpr std::size_t kLongest = 255;
constexpr int kMostHuge = 2;

struct Target {
  std::string programPath;  // the block's last string, as it must read
} target;

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& character : upper)
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 32);
  return upper;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& character : lower)
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character + 32);
  return lower;
}

std::string Cut(std::string_view text) { return std::string(text.substr(0, kLongest)); }

// The running executable as the block must name it.
std::string DosProgramPath() {
  char host[4096];
  ssize_t got = readlink("/proc/self/exe", host, sizeof host);
  if (got <= 0) fuzz::Fail("cannot read /proc/self/exe");
  std::string path(host, static_cast<std::size_t>(got));
  std::string dos = "C:";
  for (char character : path) dos += character == '/' ? '\\' : character;
  dos = Upper(dos);
  std::string_view name = std::string_view(dos).substr(dos.rfind('\\') + 1);
  if (name.find('.') == std::string_view::npos) dos += '.';
  return dos;
}

std::vector<std::string> Strings(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> strings;
  int huge = 0;
  std::size_t at = 0;
  while (at < size && strings.size() < (huge > 0 ? kMostStringsBesideHuge : kMostStrings)) {
    std::string text;
    while (at < size && data[at] != 0) text += static_cast<char>(data[at++]);
    ++at;  // the zero byte
    if (!text.empty() && text[0] == '\x01' && huge < kMostHuge && strings.size() < kMostStringsBesideHuge) {
      ++huge;
      std::size_t length = 32768 + (text.size() > 1 ? static_cast<std::uint8_t>(text[1]) : 0) * 32;
      std::string piece = text.size() > 2 ? text.substr(2) : "HUGE=";
      text.clear();
      while (text.size() < length) text += piece;
      text.resize(length);
    }
    strings.push_back(text);
  }
  return strings;
}

// The names to look up: each string's name with and without its '=', cut
// short, in lower case; the empty name; one that no string begins with.
// Only codes below 128 are upper-cased the same way by every country. A
// huge block gets fewer names, those of the strings behind the huge ones
// first.
std::vector<std::string> Names(const std::vector<std::string>& strings, bool huge) {
  std::vector<std::string> names = {"", "NO_SUCH_NAME_HERE="};
  std::size_t most = huge ? 5 : 18;
  std::vector<const std::string*> order;
  for (auto text = strings.rbegin(); huge && text != strings.rend(); ++text) order.push_back(&*text);
  for (auto text = strings.begin(); !huge && text != strings.end(); ++text) order.push_back(&*text);
  for (const std::string* string : order) {
    const std::string& text = *string;
    if (names.size() >= most) break;
    std::string_view entry = std::string_view(text).substr(0, 64);
    std::size_t equals = entry.find('=');
    std::string_view name = entry.substr(0, equals);
    bool plain = true;
    for (char character : entry) plain = plain && static_cast<std::uint8_t>(character) < 128;
    if (!plain) continue;
    names.emplace_back(name);
    if (equals != std::string_view::npos) names.emplace_back(entry.substr(0, equals + 1));
    if (name.size() > 1) names.emplace_back(name.substr(0, name.size() / 2));
    names.push_back(Lower(name));
  }
  return names;
}

std::string BlockAsBuilt(const std::vector<std::string>& strings) {
  std::string block;
  for (const std::string& text : strings)
    if (!text.empty()) block += text + '\0';
  if (block.empty()) block += '\0';  // the one empty string
  block += '\0';                     // end mark
  block += std::string("\x01\x00", 2);
  return block + target.programPath + '\0';
}

std::string Printable(std::string_view text) {
  std::string shown;
  for (char character : text.substr(0, 80)) {
    auto code = static_cast<std::uint8_t>(character);
    if (code >= 32 && code < 127) {
      shown += character;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", code);
      shown += escape;
    }
  }
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target.programPath = DosProgramPath();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> strings = Strings(data, size);
  std::vector<char*> environment;
  for (std::string& text : strings) environment.push_back(text.data());
  environment.push_back(nullptr);
  platform::BuildEnvironmentBlock(environment.data());

  std::span<const std::uint8_t> built = platform::EnvironmentBlock();
  std::string want = BlockAsBuilt(strings);
  if (std::string_view(reinterpret_cast<const char*>(built.data()), built.size()) != want)
    fuzz::Fail("the block is not the environment in the DOS layout");

  // The strings as the block holds them.
  std::vector<std::string> held;
  for (const std::string& text : strings)
    if (!text.empty()) held.push_back(Cut(text));
  if (held.empty()) held.emplace_back();

  if (EnvCount() != static_cast<std::int16_t>(held.size()))
    fuzz::Fail("EnvCount is not the number of strings");
  for (int n = -1; n <= static_cast<int>(held.size()) + 1; ++n) {
    bool inside = n >= 1 && n <= static_cast<int>(held.size());
    std::string expected = inside ? held[static_cast<std::size_t>(n - 1)] : "";
    if (EnvString(static_cast<std::int16_t>(n)).View() != expected)
      fuzz::Fail("EnvString is not the n-th string");
  }
  if (ProgramPath().View() != Cut(target.programPath))
    fuzz::Fail("ProgramPath is not the executable's DOS path");
  if (WholeProgramPath() != target.programPath)
    fuzz::Fail("WholeProgramPath is not the executable's DOS path");

  // The strings whole, as the whole queries read them.
  std::vector<std::string> whole;
  for (const std::string& text : strings)
    if (!text.empty()) whole.push_back(text);

  for (const std::string& name : Names(strings, built.size() > 32768)) {
    std::string wanted = Upper(name);
    std::string value;
    for (const std::string& entry : held) {
      if (!std::string_view(entry).starts_with(wanted)) continue;
      std::size_t equals = entry.find('=');
      value = equals == std::string::npos ? entry : entry.substr(equals + 1);
      break;
    }
    std::string got(GetEnvValue(CountedString<255>(std::string_view(name))).View());
    if (got != value) {
      std::fprintf(stderr, "name \"%s\": want \"%s\", got \"%s\"\n", Printable(name).c_str(),
                   Printable(value).c_str(), Printable(got).c_str());
      fuzz::Fail("GetEnvValue differs from the first string that begins with the name");
    }
    std::string wholeValue;
    for (const std::string& entry : whole) {
      if (!std::string_view(entry).starts_with(Cut(wanted))) continue;
      std::size_t equals = entry.find('=');
      wholeValue = equals == std::string::npos ? entry : entry.substr(equals + 1);
      break;
    }
    if (WholeEnvValue(CountedString<255>(std::string_view(name))) != wholeValue)
      fuzz::Fail("WholeEnvValue differs from the first whole string that begins with the name");
  }
  return 0;
}
