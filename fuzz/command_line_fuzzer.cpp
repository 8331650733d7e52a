// SPDX-License-Identifier: MIT
// The command line from the host's arguments to the filled argument tables,
// against a second reading of the rules (command_line_model.h):
// - --help and --version as the one argument write the usage or the version
//   to standard output and are answered; anything else is not, and writes
//   nothing;
// - the arguments are kept as typed, and the words are the rules' words of
//   the arguments with their host paths converted;
// - the scan on those words, with the program's own tables (I and O;
//   NUMBER, SKIP, CHARS, FORMAT, TEST, as the driver holds them) and with
//   tables that the input builds, of any kind and any names: either every
//   row holds what the rules give (given, text, number; the rest as it
//   was), nothing was written and the open mode is back; or the program
//   ends with status 1 after the one line "Parameters: " and the rules'
//   message, naming what they name, and its line in words below it.
//
// Input: TABLES '\n' ARGUMENT ('\n' ARGUMENT)..., a '\0' also ending an
// argument. TABLES is PARAMETERS '|' OPTIONS, each a list of rows split by
// blanks; a row is a kind character ('0' + kind: '0' Switch .. '4'
// FileName, anything else no kind), its name (8 characters kept, control
// codes as '_') and optionally '=' and its default text. An argument that begins with '@'
// begins with the tree's host path instead.
//
// The scan runs in a tree of files, folders, FIFOs and a socket. Arguments
// stay inside it: a typed '\' becomes '_', and an argument with a '/' that
// could lead a host path out of the tree (a '..' above it, a host folder
// from the root; /dev/null is let through) is left out, so that no name can
// reach a device.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "args/parser.h"
#include "command_line_model.h"
#include "dos_name_model.h"
#include "fuzz_support.h"
#include "nls/case_tables.h"
#include "platform/console/channel.h"
#include "platform/console/testing/memory_console.h"
#include "platform/files/files.h"
#include "platform/process/command_line.h"
#include "platform/process/country.h"
#include "platform/start.h"

namespace {

namespace cm = command_line_model;

// The driver's tables (dump/driver.cpp).
const std::vector<cm::Row> kProgramParameters = {
    {4, false, "I", 0, ""},
    {3, false, "O", 0, ""},
};
const std::vector<cm::Row> kProgramOptions = {
    {1, false, "NUMBER", 150, ""},  {1, false, "SKIP", 0, ""},    {0, false, "CHARS", 0, "ON"},
    {2, false, "FORMAT", 0, "HEX"}, {0, false, "TEST", 0, "OFF"},
};

constexpr std::size_t kMostRows = 16;
constexpr std::string_view kLabel = "Parameters: ";
constexpr int kColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kMostScreenRows = 400;
// The rows of the screen of the run under way: 25, or as many as the rules'
// line and its words take, which name a long word whole, so nothing scrolls.
int screenRows = kScreenRows;
// Texts of the host conventions, told apart from each other.
constexpr std::string_view kUsage = "usage: the synopsis\nand the options\n";
constexpr std::string_view kVersion = "BYTELENS 1.1\n";

struct Target {
  std::string tree;
  model::Host host;
  int hostOutput[2] = {-1, -1};  // standard output during the host conventions
  int standardOutput = -1;
} target;

// --- The input ----------------------------------------------------------

std::vector<cm::Row> RowsOf(std::string_view list, std::int32_t numberBase) {
  std::vector<cm::Row> rows;
  std::size_t at = 0;
  while (at < list.size() && rows.size() < kMostRows) {
    std::size_t end = list.find(' ', at);
    if (end == std::string_view::npos) end = list.size();
    std::string_view row = list.substr(at, end - at);
    at = end + 1;
    if (row.empty()) continue;
    std::size_t equals = row.find('=');
    std::string_view name =
        row.substr(1, equals == std::string_view::npos ? std::string_view::npos : equals - 1);
    std::string_view text = equals == std::string_view::npos ? std::string_view() : row.substr(equals + 1);
    // A name shows in messages: no control code in it acts on the screen.
    std::string shown(name.substr(0, 8));
    for (char& character : shown)
      if (static_cast<unsigned char>(character) < 32) character = '_';
    rows.push_back({static_cast<std::uint8_t>(row[0] - '0'), false, shown,
                    numberBase + static_cast<std::int32_t>(rows.size()) * 37,
                    std::string(text.substr(0, 255))});
  }
  return rows;
}

// The lexical path from the tree's top never climbs above it.
bool StaysBelowTop(std::string_view path) {
  int depth = 0;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = end + 1;
  }
  return true;
}

bool Lexists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// Whether an argument is kept: only one that the host-path rules look at
// (a '/', and not options only split at codes 0..32) can lead a name out
// of the tree.
bool Kept(std::string_view argument) {
  if (argument.find('/') == std::string_view::npos) return true;
  if (cm::Split(argument)) return true;
  if (argument.front() != '/') return StaysBelowTop(argument);
  std::string_view tree = target.tree;
  if (argument == tree || (argument.starts_with(tree) && argument[tree.size()] == '/'))
    return StaysBelowTop(argument.substr(tree.size()));
  if (argument == "/dev/null" || argument.starts_with("/dev/null/")) return true;
  // A first folder that the host root lacks: nothing behind it is reached.
  std::size_t first = argument.find_first_not_of('/');
  if (first == std::string_view::npos) return true;
  std::size_t end = argument.find('/', first);
  return !Lexists("/" +
                  std::string(argument.substr(first, end == std::string_view::npos ? end : end - first)));
}

std::vector<std::string> ArgumentsOf(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(std::string_view("\n\0", 2), at);
    if (end == std::string_view::npos) end = text.size();
    std::string argument(text.substr(at, end - at));
    at = end + 1;
    for (char& character : argument)
      if (character == '\\') character = '_';
    if (!argument.empty() && argument.front() == '@') argument = target.tree + argument.substr(1);
    if (Kept(argument)) arguments.push_back(argument);
  }
  return arguments;
}

// --- Checks -------------------------------------------------------------

[[noreturn]] void Differs(const char* what, std::string_view got, std::string_view want) {
  std::fprintf(stderr, "got  \"%.*s\"\nwant \"%.*s\"\n", static_cast<int>(got.size()), got.data(),
               static_cast<int>(want.size()), want.data());
  fuzz::Fail(what);
}

void CheckHostConventions(int argc, char** argv) {
  // The first --help or --version before a "--", wherever it stands.
  std::string_view answer;
  for (int i = 1; i < argc && answer.empty(); ++i) {
    std::string_view argument = argv[i];
    if (argument == "--") break;
    if (argument == "--help") answer = kUsage;
    if (argument == "--version") answer = kVersion;
  }
  dup2(target.hostOutput[1], 1);
  std::optional<int> status = platform::AnswerHostConventions(argc, argv, kUsage, kVersion);
  bool answered = status.has_value();
  if (answered && *status != 0) fuzz::Fail("a host convention's text not taken by a pipe");
  dup2(target.standardOutput, 1);
  std::string written;
  char chunk[4096];
  for (ssize_t got; (got = read(target.hostOutput[0], chunk, sizeof chunk)) > 0;)
    written.append(chunk, static_cast<std::size_t>(got));
  if (answered != !answer.empty())
    fuzz::Fail(answered ? "a host convention answered that is none" : "a host convention not answered");
  if (written != answer) Differs("the host convention's text", written, answer);
}

void CheckWords(const std::vector<std::string>& arguments, const std::vector<cm::Word>& words) {
  if (platform::CommandArgumentCount() != static_cast<int>(arguments.size()))
    fuzz::Fail("an argument count that differs");
  for (std::size_t n = 0; n < arguments.size(); ++n)
    if (platform::CommandArgument(static_cast<int>(n) + 1) != arguments[n])
      Differs("an argument not kept as typed", platform::CommandArgument(static_cast<int>(n) + 1),
              arguments[n]);
  if (!platform::CommandArgument(0).empty() ||
      !platform::CommandArgument(static_cast<int>(arguments.size()) + 1).empty())
    fuzz::Fail("an argument outside the count");
  if (platform::CommandWordCount() != static_cast<int>(words.size())) {
    std::fprintf(stderr, "words: got %d want %zu\n", platform::CommandWordCount(), words.size());
    fuzz::Fail("a word count that differs from the rules'");
  }
  for (std::size_t n = 0; n < words.size(); ++n) {
    int number = static_cast<int>(n) + 1;
    if (platform::CommandWord(number) != words[n].text)
      Differs("a word that differs from the rules'", platform::CommandWord(number), words[n].text);
    if (platform::CommandWordAsTyped(number) != words[n].typed)
      Differs("a word as typed that differs from the rules'", platform::CommandWordAsTyped(number),
              words[n].typed);
    if (platform::CommandWordHostPath(number) != words[n].hostPath)
      Differs("a word's host path that differs from the rules'", platform::CommandWordHostPath(number),
              words[n].hostPath);
    if (platform::CommandWordIsStandardStream(number) != words[n].standardStream)
      fuzz::Fail("a standard stream that differs from the rules'");
    // No argument is ever split into two names: a second word of one
    // argument is an option.
    if (n > 0 && platform::CommandWordArgument(number) == platform::CommandWordArgument(number - 1) &&
        (platform::CommandWord(number).front() != '/' || platform::CommandWord(number - 1).front() != '/'))
      fuzz::Fail("an argument split into two names");
  }
  if (!platform::CommandWord(0).empty() || !platform::CommandWord(static_cast<int>(words.size()) + 1).empty())
    fuzz::Fail("a word outside the count");
}

struct Tables {
  std::vector<ArgEntry> parameters;
  std::vector<ArgEntry> options;
};

void Parse(void* context) {
  auto* tables = static_cast<Tables*>(context);
  ParseCommandLine(tables->parameters.data(), static_cast<std::int16_t>(tables->parameters.size()),
                   tables->options.data(), static_cast<std::int16_t>(tables->options.size()));
}

std::vector<ArgEntry> EntriesOf(const std::vector<cm::Row>& rows) {
  std::vector<ArgEntry> entries;
  for (const cm::Row& row : rows)
    entries.push_back({static_cast<ArgKind>(row.kind), false, CountedString<8>(row.name), row.number,
                       CountedString<255>(row.text)});
  return entries;
}

void CheckRows(const char* table, const std::vector<ArgEntry>& got, const std::vector<cm::Row>& want) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    const ArgEntry& row = got[i];
    const cm::Row& rule = want[i];
    bool same = static_cast<std::uint8_t>(row.kind) == rule.kind && row.name.View() == rule.name &&
                row.given == rule.given && row.number == rule.number && row.text.View() == rule.text;
    if (same) continue;
    std::fprintf(
        stderr,
        "%s row %zu (%s): got given %d number %d text \"%.*s\"; want given %d number %d text \"%s\"\n", table,
        i + 1, rule.name.c_str(), row.given, row.number, row.text.Length(), row.text.View().data(),
        rule.given, rule.number, rule.text.c_str());
    fuzz::Fail("a row that differs from the rules'");
  }
}

// The screen after the refusal: its line from the top row on, then the
// line in words from the row below it ("bytelens: " and the words; any
// reason behind the subject when the model leaves it open), each wrapped at
// 80 columns, the cursor at the start of the row below the last.
void CheckReport(const std::string& line, const cm::Outcome& outcome) {
  std::string words = "bytelens: " + outcome.words;
  int wordsRow = static_cast<int>(line.size()) / kColumns + 2;
  auto rowOf = [](const std::string& text, int row) {
    std::size_t from = static_cast<std::size_t>((row - 1) * kColumns);
    std::string cells = from < text.size() ? text.substr(from, kColumns) : "";
    cells.resize(kColumns, ' ');
    return cells;
  };
  for (int row = 1; row < wordsRow; ++row)
    if (platform::MemoryScreenRow(row) != rowOf(line, row))
      Differs("a report that is not the rules' message", platform::MemoryScreenRow(row), rowOf(line, row));
  std::string shown;
  for (int row = wordsRow; row <= screenRows; ++row) shown += platform::MemoryScreenRow(row);
  if (outcome.anyReason) {
    if (!shown.starts_with(words) || shown.size() < words.size() + 1 || shown[words.size()] == ' ')
      Differs("a words line without the word or its reason", shown.substr(0, words.size() + 1), words);
    return;
  }
  std::string want = words;
  want.resize(shown.size(), ' ');
  if (shown != want) Differs("a words line that is not the rules'", shown, want);
  int lastRow = wordsRow + static_cast<int>(words.size()) / kColumns + 1;
  if (platform::MemoryCursorColumn() != 1 || platform::MemoryCursorRow() != lastRow)
    fuzz::Fail("a refusal that is not its line and its words");
}

void CheckScan(const char* table, const std::vector<cm::Word>& words, const std::string& refused,
               const std::vector<cm::Row>& parameterRows, const std::vector<cm::Row>& optionRows) {
  std::vector<cm::Row> parameters = parameterRows;
  std::vector<cm::Row> options = optionRows;
  cm::Outcome outcome = cm::Scan{target.host, words, refused}.Run(parameters, options);

  Tables tables{EntriesOf(parameterRows), EntriesOf(optionRows)};
  std::size_t cells = kLabel.size() + outcome.message.size() + kColumns + outcome.words.size() + 16;
  screenRows = std::max(kScreenRows, static_cast<int>(cells / kColumns) + 3);
  if (screenRows > kMostScreenRows) return;  // longer than any input the target is given
  platform::UseMemoryConsole(screenRows, "");
  platform::SetFileOpenMode(platform::kOpenReadWrite);
  fuzz::ProgramRun run = fuzz::RunOnProgramThread(Parse, &tables);
  // The existence test leaves the file it opened in its row; no open follows.
  for (ArgEntry& entry : tables.parameters) entry.kept = {};
  for (ArgEntry& entry : tables.options) entry.kept = {};
  if (run.ended != outcome.refused) {
    std::fprintf(stderr, "%s tables: the rules %s \"%s\"\n", table,
                 outcome.refused ? "refuse with" : "accept", outcome.message.c_str());
    std::string_view top = platform::MemoryScreenRow(1);
    std::fprintf(stderr, "screen: \"%.*s\"\n", static_cast<int>(top.size()), top.data());
    fuzz::Fail(run.ended ? "a command line refused that the rules accept"
                         : "a command line accepted that the rules refuse");
  }
  if (run.ended) {
    if (run.status != 1) fuzz::Fail("a report with a status other than 1");
    CheckReport(std::string(kLabel) + outcome.message, outcome);
    return;
  }
  for (int row = 1; row <= screenRows; ++row)
    if (platform::MemoryScreenRow(row) != std::string(kColumns, ' '))
      fuzz::Fail("the scan returned after writing");
  if (platform::MemoryCursorColumn() != 1 || platform::MemoryCursorRow() != 1)
    fuzz::Fail("the scan returned after writing");
  if (platform::FileOpenMode() != platform::kOpenReadWrite) fuzz::Fail("the open mode was not restored");
  CheckRows(table, tables.parameters, parameters);
  CheckRows(table, tables.options, options);
}

// --- The tree -------------------------------------------------------------

void MakeFile(const std::string& name) {
  int descriptor = open((target.tree + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (descriptor < 0 || write(descriptor, "x", 1) != 1) fuzz::Fail("cannot make the tree");
  close(descriptor);
}

void MakeFolder(const std::string& name) {
  if (mkdir((target.tree + "/" + name).c_str(), 0755) != 0) fuzz::Fail("cannot make the tree");
}

void MakeFifo(const std::string& name) {
  if (mkfifo((target.tree + "/" + name).c_str(), 0644) != 0) fuzz::Fail("cannot make the tree");
}

// A socket's file stays when its socket is closed.
void MakeSocket(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = target.tree + "/" + name;
  if (path.size() >= sizeof address.sun_path) return;
  path.copy(address.sun_path, path.size());
  int socketDescriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  if (socketDescriptor < 0 ||
      bind(socketDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fuzz::Fail("cannot make the tree's socket");
  close(socketDescriptor);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target.tree = fuzz::MakeFolder("bytelens-cmd");
  // Files with and without extensions (and one that is all extension), two
  // that differ in case, a read-only one, one named like an option, one
  // with a blank; folders with a '.' and without; FIFOs; a socket; a file
  // that a host path in another case misses where the DOS lookup finds it,
  // and a link whose ".." leads elsewhere than its text.
  for (const char* name : {"data.bin", "DATA.BIN", "Other.Bin", "noext", "noext.bin", ".bin", "a.b.c",
                           "ro.bin", "--help", "Only.Bin", "real.bin"})
    MakeFile(name);
  chmod((target.tree + "/ro.bin").c_str(), 0444);
  for (const char* name : {"sub", "sub/deeper", "dir.bin", "docs", "out"}) MakeFolder(name);
  for (const char* name : {"sub/x.bin", "sub/N:5", "sub/sp", "sub/sp ace", "sub/deeper/y"}) MakeFile(name);
  MakeFifo("pipe");
  MakeFifo("sub/fifo.bin");
  MakeSocket("sub/sock");
  if (symlink("sub/deeper", (target.tree + "/up").c_str()) != 0) fuzz::Fail("cannot make the tree");
  if (chdir(target.tree.c_str()) != 0) fuzz::Fail("cannot enter the tree");

  // A country case map that pairs the Latin-1 letters 224..254 with 192..222.
  std::uint8_t weights[256];
  for (int code = 0; code < 256; ++code) weights[code] = static_cast<std::uint8_t>(code);
  for (int code = 128; code < 256; ++code) {
    bool lower = code >= 0xE0 && code <= 0xFE && code != 0xF7;
    target.host.caseMap[code - 128] = static_cast<std::uint8_t>(lower ? code - 0x20 : code);
  }
  platform::UseCountryData({5, 0}, target.host.caseMap, weights);
  InitCountryTables();
  target.host.program = model::HostProgramPath();
  target.host.currentDirectory = model::HostCurrentDirectory();

  if (pipe(target.hostOutput) != 0) fuzz::Fail("no pipe for standard output");
  fcntl(target.hostOutput[0], F_SETFL, O_NONBLOCK);
  target.standardOutput = dup(1);
  platform::BindOutputToConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t tablesEnd = input.find('\n');
  std::string_view tables = input.substr(0, tablesEnd);
  std::size_t bar = tables.find('|');
  std::vector<cm::Row> parameterRows = RowsOf(tables.substr(0, bar), 1000);
  std::vector<cm::Row> optionRows =
      RowsOf(bar == std::string_view::npos ? std::string_view() : tables.substr(bar + 1), -77);
  std::vector<std::string> arguments;
  if (tablesEnd != std::string_view::npos) arguments = ArgumentsOf(input.substr(tablesEnd + 1));

  std::vector<char*> argv;
  static char programName[] = "bytelens";
  argv.push_back(programName);
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  CheckHostConventions(argc, argv.data());

  platform::SetCommandLine(argc, argv.data());
  std::vector<cm::Word> words = cm::WordsOf(cm::Given(arguments));
  CheckWords(arguments, words);
  if (platform::CommandRefusedArgument() == 0
          ? !cm::Refused(arguments).empty()
          : platform::CommandArgument(platform::CommandRefusedArgument()) != cm::Refused(arguments))
    fuzz::Fail("a refused argument that differs from the rules'");
  CheckScan("program", words, cm::Refused(arguments), kProgramParameters, kProgramOptions);
  CheckScan("built", words, cm::Refused(arguments), parameterRows, optionRows);
  return 0;
}
