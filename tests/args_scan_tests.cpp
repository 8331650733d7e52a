// SPDX-License-Identifier: MIT
// The command-line scan and the option string, with the program's own tables
// and with tables of every kind: what the rows hold afterwards, and each
// message with its exact console line and exit status.
#include "args/parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "platform/files/files.h"
#include "platform/process/command_line.h"
#include "test_support.h"

namespace {

// The rows as one line: name, "*" when given or "-" when not, then the
// number of a Number row or the text of any other.
std::string Render(const ArgEntry rows[], int count) {
  std::string line;
  for (int row = 0; row < count; ++row) {
    if (row > 0) line += ' ';
    line += std::string(rows[row].name.View());
    // The mark tells a value that was given from an equal default: "/chars" turns CHARS-ON into
    // CHARS*ON although the text stays ON.
    line += rows[row].given ? '*' : '-';
    // The number follows the mark directly, so a row not given that holds -1 reads "COUNT--1". For
    // a Number row the text stays out of the line and needs a check of its own.
    line += rows[row].kind == ArgKind::Number ? std::to_string(rows[row].number)
                                              : std::string(rows[row].text.View());
  }
  return line;
}

// A row as the tables start it: rows are moved, never copied, since a name
// row owns the file its existence test opened.
ArgEntry Fresh(const ArgEntry& row) { return {row.kind, row.given, row.name, row.number, row.text}; }

// Sets rows to their defaults.
template <std::size_t N>
void StartRows(ArgEntry (&rows)[N], const ArgEntry (&defaults)[N]) {
  // The whole row is replaced, the given mark included, so nothing from the case before shows
  // through in the next one.
  for (std::size_t row = 0; row < N; ++row) rows[row] = Fresh(defaults[row]);
}

// A working folder with files to name, the open mode at 2, and the command
// line of each case.
struct ScanFixture : ::testing::Test {
  void SetUp() override {
    // Taken before the folder changes, as TearDown has no other way to know where the test process
    // stood.
    savedDirectory = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    test_support::WriteFile(folder.File("data.bin"), "data");
    // Mixed case on purpose: the word OTHER.BIN has to find this file on a host whose names depend
    // on case.
    test_support::WriteFile(folder.File("Other.Bin"), "other");
    // Without an extension, this file is found only if the scan leaves the word as it is. Where a
    // row's default .BIN is added, the search is for another name and fails.
    test_support::WriteFile(folder.File("noext"), "no extension");
    test_support::WriteFile(folder.File("ro.bin"), "read only");
    // Together with the read/write mode set below, this shows how the existence test opens: for a
    // user bound by file permissions, a test made in that mode would be refused, and ro.bin would
    // count as not known.
    chmod(folder.File("ro.bin").c_str(), 0444);
    std::filesystem::create_directory(folder.File("sub"));
    test_support::WriteFile(folder.File("sub/inner.bin"), "inner");
    platform::SetFileOpenMode(platform::kOpenReadWrite);
  }
  void TearDown() override {
    // The test's folder is a member and is destroyed after TearDown, so the process has to have
    // left it by then.
    std::filesystem::current_path(savedDirectory);
    platform::SetFileOpenMode(platform::kOpenReadWrite);
    // The command line and the open mode belong to the process, not to the fixture; both are put
    // back so that the next test does not start with this one's words.
    platform::UseCommandLine("");
  }

  test_support::TempDir folder;
  std::filesystem::path savedDirectory;
};

// The driver's tables.
struct ProgramTables : ScanFixture {
  void Parse(std::string_view tail) {
    // The line has to be in place first: ParseCommandLine gets only the tables and their sizes and
    // takes its words from the platform.
    platform::UseCommandLine(tail);
    ParseCommandLine(parameters, 2, options, 5);
  }
  std::string Rendered() const { return Render(parameters, 2) + " " + Render(options, 5); }
  void Reset() {
    StartRows(parameters, kParameters);
    StartRows(options, kOptions);
  }

  static constexpr ArgEntry kParameters[2] = {
      {ArgKind::FileName, false, "I", 0, ""},
      {ArgKind::UpperText, false, "O", 0, ""},
  };
  // The five names begin with different letters, so one letter is enough to choose a row: /S:5
  // reaches SKIP. A new name with one of these letters would make the short forms in the cases
  // ambiguous.
  static constexpr ArgEntry kOptions[5] = {
      {ArgKind::Number, false, "NUMBER", 150, ""}, {ArgKind::Number, false, "SKIP", 0, ""},
      {ArgKind::Switch, false, "CHARS", 0, "ON"},  {ArgKind::Text, false, "FORMAT", 0, "HEX"},
      {ArgKind::Switch, false, "TEST", 0, "OFF"},
  };
  ArgEntry parameters[2] = {Fresh(kParameters[0]), Fresh(kParameters[1])};
  ArgEntry options[5] = {Fresh(kOptions[0]), Fresh(kOptions[1]), Fresh(kOptions[2]), Fresh(kOptions[3]),
                         Fresh(kOptions[4])};
};

constexpr const char* kDefaults = "I- O- NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF";

// The name rows hand their name on whole: the text, the word as typed and,
// for a word the command line converted, the host path it came from; the
// input also carries the file its existence test opened.
TEST_F(ProgramTables, NameRowsCarryTheWordAsTypedAndItsHostPath) {
  // One host word that holds both a path and an option. The first slash is part of the path and
  // becomes a backslash, while /N:5 is split off and must arrive in the NUMBER row.
  std::string input = "sub/inner.bin/N:5";
  std::string output = "Out.Txt";
  char program[] = "bytelens";
  // Laid out as main receives it: writable strings, the program's name first, a null pointer last.
  // The count of 3 includes the name, so two words are left for the rows.
  char* argv[] = {program, input.data(), output.data(), nullptr};
  platform::SetCommandLine(3, argv);
  ParseCommandLine(parameters, 2, options, 5);
  EXPECT_EQ(parameters[0].text.View(), "SUB\\INNER.BIN");
  EXPECT_EQ(parameters[0].file.text.View(), "SUB\\INNER.BIN");
  EXPECT_EQ(parameters[0].file.typed.View(), "sub\\inner.bin");
  EXPECT_EQ(parameters[0].file.hostPath.View(), "sub/inner.bin");
  EXPECT_TRUE(parameters[0].kept.Held());
  EXPECT_EQ(parameters[1].file.text.View(), "OUT.TXT");
  EXPECT_EQ(parameters[1].file.typed.View(), "Out.Txt");
  // The word had no slash to convert, so there is no separate host path to carry, only the typed
  // spelling.
  EXPECT_EQ(parameters[1].file.hostPath.View(), "");
  EXPECT_EQ(options[0].number, 5);

  // A word typed the DOS way has no host path; the spelling typed finds
  // its file among case twins.
  test_support::WriteFile(folder.File("DATA.BIN"), "twin");
  // Clears what the first parse left, the 5 in NUMBER and the file held by the input row among it,
  // before the tables are used again.
  Reset();
  Parse("data.bin sub\\New.txt");
  EXPECT_EQ(parameters[0].file.typed.View(), "data.bin");
  EXPECT_EQ(parameters[0].file.hostPath.View(), "");
  char bytes[8];
  // The file held since the existence test is moved into the open, so the row no longer owns it
  // and the opened result is what gets closed below.
  platform::OpenResult opened =
      platform::OpenExistingFile(parameters[0].file, platform::kOpenReadOnly, std::move(parameters[0].kept));
  // Fatal, unlike the checks around it: without an open file the read and the close below would
  // mean nothing.
  ASSERT_EQ(opened.error, platform::kNoError);
  platform::ReadResult read = platform::ReadFile(opened.file, bytes, sizeof bytes);
  // The contents tell the twins apart: data.bin holds "data" and DATA.BIN holds "twin", though
  // both names read the same in upper case.
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read.bytes)), "data");
  platform::CloseFile(opened.file);
  EXPECT_EQ(parameters[1].file.typed.View(), "sub\\New.txt");
}

TEST_F(ProgramTables, FillsTheRowsFromTheWholeLine) {
  struct Case {
    const char* name;
    std::string tail;
    std::string want;
  };
  // The last two cases sit exactly on the length limit: "/F:" and 252 characters make an option
  // text of 255, and the output word alone is 255. The table of messages further down repeats them
  // with one character more.
  const Case cases[] = {
      {"options glued to the input", "data.bin/N:20/S:5",
       "I*DATA.BIN O- NUMBER*20 SKIP*5 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"input and output in any case", "Data.Bin out.TXT",
       "I*DATA.BIN O*OUT.TXT NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"options anywhere, prefixes in any case", "/n:30 data.bin /f:dec",
       "I*DATA.BIN O- NUMBER*30 SKIP-0 CHARS-ON FORMAT*dec TEST-OFF"},
      {"a later option wins", "data.bin /N:10 /N:20",
       "I*DATA.BIN O- NUMBER*20 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"switch named without a value", "data.bin /chars",
       "I*DATA.BIN O- NUMBER-150 SKIP-0 CHARS*ON FORMAT-HEX TEST-OFF"},
      {"switch off by a prefix", "data.bin /c:off",
       "I*DATA.BIN O- NUMBER-150 SKIP-0 CHARS*OFF FORMAT-HEX TEST-OFF"},
      {"switch value in any case", "data.bin /TEST:On",
       "I*DATA.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST*ON"},
      {"text option without a value", "data.bin /FORMAT",
       "I*DATA.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT* TEST-OFF"},
      {"text option with an empty value",
       "data.bin /F:", "I*DATA.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT* TEST-OFF"},
      {"only the first colon separates", "data.bin /F:C:\\DATA",
       "I*DATA.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT*C:\\DATA TEST-OFF"},
      {"options only, hexadecimal and signed numbers", "/N:$1F /S:-5",
       "I- O- NUMBER*31 SKIP*-5 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"plus sign", "/N:+7", "I- O- NUMBER*7 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"mixed-case host file", "OTHER.BIN", "I*OTHER.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"read-only file, tested read-only", "ro.bin",
       "I*RO.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"file in a folder", "sub\\inner.bin",
       "I*SUB\\INNER.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"tabs and control codes separate words", "\tdata.bin\tout\x01/N:1\t",
       "I*DATA.BIN O*OUT NUMBER*1 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
      {"no words", "", kDefaults},
      {"blanks only", "   ", kDefaults},
      {"option text of 255 characters", "data.bin /F:" + std::string(252, 'x'),
       "I*DATA.BIN O- NUMBER-150 SKIP-0 CHARS-ON FORMAT*" + std::string(252, 'x') + " TEST-OFF"},
      {"word of 255 characters", "data.bin " + std::string(255, 'o'),
       "I*DATA.BIN O*" + std::string(255, 'O') + " NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF"},
  };
  for (const Case& c : cases) {
    // The tables are shared by all cases of the loop, so without this an option given in one case
    // would still be marked in the next.
    Reset();
    Parse(c.tail);
    EXPECT_EQ(Rendered(), c.want) << c.name;
    // Checked after every case, those without a file word included: whatever mode the existence
    // test uses, the caller's has to be back when the scan returns.
    EXPECT_EQ(platform::FileOpenMode(), platform::kOpenReadWrite) << c.name;
  }
}

TEST_F(ProgramTables, KeepsTheNumberAsTyped) {
  Parse("data.bin /N:$1F");
  // Render shows only the number of such a row, so the typed spelling is checked here. The
  // messages about faulty numbers quote that spelling.
  EXPECT_EQ(options[0].text, "$1F");
  EXPECT_EQ(options[0].number, 31);
}

TEST_F(ProgramTables, RestoresTheOpenModeItFound) {
  // Differs from the mode SetUp chose, so a scan that simply set read/write at its end, instead of
  // the mode it found, would fail here.
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  Parse("ro.bin");
  EXPECT_EQ(platform::FileOpenMode(), platform::kOpenReadOnly);
}

// No words: the option text is empty, and no row changes.
TEST_F(ProgramTables, EmptyOptionTextChangesNothing) {
  Parse("");
  EXPECT_EQ(Render(options, 5), "NUMBER-150 SKIP-0 CHARS-ON FORMAT-HEX TEST-OFF");
  EXPECT_EQ(Rendered(), kDefaults);
}

using ProgramTablesDeathTest = ProgramTables;

// Each parse runs in a child process, which its exit ends; the rows here stay untouched, so no
// Reset is needed between cases. The matcher gets all the child wrote on standard error and wants
// exactly one line. GoogleTest runs suites named DeathTest before the others, hence the alias of
// the fixture.
TEST_F(ProgramTablesDeathTest, EachMessageIsOneConsoleLineAndStatus1) {
  struct Case {
    const char* name;
    std::string tail;
    std::string line;
  };
  const std::string tooLong = "Parameters: Command line too long";
  // The cases also fix which fault is told first: positional words are handled before options, so
  // "/X:1 nope.bin" complains about the file. An unknown option is quoted as typed, but once a row
  // is found its full name is shown, "/n:5K" as /NUMBER:5K. The length limit holds for the option
  // text as a whole: two options of 133 characters each fit alone, but not together.
  const Case cases[] = {
      {"missing input", "nope.bin", "Parameters: File not known, parameter: nope.bin"},
      {"directory as input", "sub", "Parameters: File not known, parameter: sub"},
      {"third word", "data.bin out extra", "Parameters: Too many parameters"},
      {"missing input reported before the third word", "nope.bin out extra",
       "Parameters: File not known, parameter: nope.bin"},
      {"positional word before a faulty option", "/X:1 nope.bin",
       "Parameters: File not known, parameter: nope.bin"},
      {"quotation marks are characters", "\"data.bin out\"",
       "Parameters: File not known, parameter: \"data.bin"},
      {"option not found, as typed", "data.bin /x:1", "Parameters:  Option not found:  /x"},
      {"typed name longer than any", "data.bin /NUMBERSX:1", "Parameters:  Option not found:  /NUMBERSX"},
      {"value cannot hold a slash", "data.bin /N:1/2", "Parameters:  Option not found:  /2"},
      {"lone slash", "data.bin /", "Parameters:  Option must be specifyed: /"},
      {"colon without a name", "data.bin /:5", "Parameters:  Option must be specifyed: /"},
      {"two slashes", "data.bin //N:5", "Parameters:  Option must be specifyed: /"},
      {"slash at the end", "data.bin /N:5/", "Parameters:  Option must be specifyed: /"},
      {"number without a value", "data.bin /NUMBER", "Parameters: Illegal numeric option: /NUMBER:"},
      {"number with an empty value", "data.bin /n:", "Parameters: Illegal numeric option: /NUMBER:"},
      {"number with a letter", "data.bin /n:5K", "Parameters: Illegal numeric option: /NUMBER:5K"},
      {"number too large", "data.bin /S:2147483648", "Parameters: Illegal numeric option: /SKIP:2147483648"},
      {"switch neither on nor off", "data.bin /CHARS:yes", "Parameters: Illegal ON/OFF option: /CHARS:yes"},
      {"switch prefix of off", "data.bin /t:of", "Parameters: Illegal ON/OFF option: /TEST:of"},
      {"word over 255 characters", "data.bin " + std::string(256, 'o'), tooLong},
      {"option word over 255 characters", "data.bin /F:" + std::string(253, 'x'), tooLong},
      {"option text over 255 characters",
       "data.bin /F:" + std::string(130, 'x') + " /S:" + std::string(130, '1'), tooLong},
      {"positional words come first", "nope.bin /F:" + std::string(253, 'x'),
       "Parameters: File not known, parameter: nope.bin"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(Parse(c.tail), ::testing::ExitedWithCode(1), ::testing::Eq(c.line + "\r\n")) << c.name;
}

// Tables with a row of every kind, default extensions and a shared prefix.
struct GeneralTables : ScanFixture {
  void Parse(std::string_view tail) {
    platform::UseCommandLine(tail);
    ParseCommandLine(parameters, 4, options, 6);
  }
  std::string Rendered() const { return Render(parameters, 4) + " " + Render(options, 6); }
  void Reset() {
    StartRows(parameters, kParameters);
    StartRows(options, kOptions);
  }

  // Words fill these rows in order, so ODD is reached only by a fourth word. Its kind is none that
  // the scan handles, which does no harm until then: "on $1F data" passes, "on 1 data x" ends with
  // the syntax message.
  static constexpr ArgEntry kParameters[4] = {
      {ArgKind::Switch, false, "MODE", 0, "OFF"},
      {ArgKind::Number, false, "COUNT", -1, ""},
      {ArgKind::FileName, false, "FILE", 0, ".BIN"},
      {static_cast<ArgKind>(9), false, "ODD", 0, "odd"},
  };
  // LIST is the beginning of LISTALL, so /LIST fits two rows and is refused, while /LISTA fits
  // one. STRANGE has no handled kind either; Render shows its text "s", not its 7.
  static constexpr ArgEntry kOptions[6] = {
      {ArgKind::FileName, false, "INPUT", 0, ".BIN"},      {ArgKind::UpperText, false, "UPPER", 0, "u"},
      {ArgKind::Switch, false, "LIST", 0, "OFF"},          {ArgKind::Switch, false, "LISTALL", 0, "OFF"},
      {static_cast<ArgKind>(5), false, "STRANGE", 7, "s"}, {ArgKind::Text, false, "WORD", 0, "w"},
  };
  ArgEntry parameters[4] = {Fresh(kParameters[0]), Fresh(kParameters[1]), Fresh(kParameters[2]),
                            Fresh(kParameters[3])};
  ArgEntry options[6] = {Fresh(kOptions[0]), Fresh(kOptions[1]), Fresh(kOptions[2]),
                         Fresh(kOptions[3]), Fresh(kOptions[4]), Fresh(kOptions[5])};
};

TEST_F(GeneralTables, FillsEveryKind) {
  struct Case {
    const char* name;
    const char* tail;
    const char* want;
  };
  // The default extension is added to a word without a dot: "data" becomes DATA.BIN. In ".\noext"
  // the dot before the backslash already counts, so the name stays whole and the file without an
  // extension is found.
  const Case cases[] = {
      {"positional kinds in order", "on $1F data",
       "MODE*ON COUNT*31 FILE*DATA.BIN ODD-odd "
       "INPUT-.BIN UPPER-u LIST-OFF LISTALL-OFF STRANGE-s WORD-w"},
      {"switch word in any case", "Off -5 DATA.BIN",
       "MODE*OFF COUNT*-5 FILE*DATA.BIN ODD-odd "
       "INPUT-.BIN UPPER-u LIST-OFF LISTALL-OFF STRANGE-s WORD-w"},
      {"a dot in a folder name keeps the extension away", "on 1 .\\noext",
       "MODE*ON COUNT*1 FILE*.\\NOEXT ODD-odd "
       "INPUT-.BIN UPPER-u LIST-OFF LISTALL-OFF STRANGE-s WORD-w"},
      {"option kinds", "/INPUT:other /UPPER:MixEd /LISTA /W:MixEd",
       "MODE-OFF COUNT--1 FILE-.BIN ODD-odd "
       "INPUT*OTHER.BIN UPPER*MIXED LIST-OFF LISTALL*ON STRANGE-s WORD*MixEd"},
      {"file option tested read-only", "/I:ro.bin /U:",
       "MODE-OFF COUNT--1 FILE-.BIN ODD-odd "
       "INPUT*RO.BIN UPPER* LIST-OFF LISTALL-OFF STRANGE-s WORD-w"},
  };
  for (const Case& c : cases) {
    Reset();
    Parse(c.tail);
    EXPECT_EQ(Rendered(), c.want) << c.name;
    EXPECT_EQ(platform::FileOpenMode(), platform::kOpenReadWrite) << c.name;
  }
}

using GeneralTablesDeathTest = GeneralTables;

TEST_F(GeneralTablesDeathTest, EachMessageIsOneConsoleLineAndStatus1) {
  struct Case {
    const char* name;
    const char* tail;
    const char* line;
  };
  // Positional faults quote the bare word and option faults the row's name with the value. An
  // added extension is not shown: "on 1 noext" looks for a .BIN file that does not exist, yet the
  // message says noext.
  const Case cases[] = {
      {"switch word", "maybe", "Parameters: Illegal ON/OFF parameter: maybe"},
      {"number word", "on 5K", "Parameters: Illegal numeric parameter: 5K"},
      {"number word too large", "on 2147483648", "Parameters: Illegal numeric parameter: 2147483648"},
      {"file word shown as typed", "on 1 nope", "Parameters: File not known, parameter: nope"},
      {"default extension appended", "on 1 noext", "Parameters: File not known, parameter: noext"},
      {"parameter row of no kind", "on 1 data x", "Parameters: Illegal syntax, option: ODD"},
      {"option row of no kind", "/STRANGE:1", "Parameters: Illegal syntax, option: STRANGE"},
      {"file option", "/INPUT:nope", "Parameters: File not known, option: /INPUT:nope"},
      {"name of two rows", "/LIST", "Parameters:  Option not unique:  /LIST"},
      {"name of two rows, as typed", "/l:on", "Parameters:  Option not unique:  /l"},
  };
  // The line is compared whole, CR LF included, so a second message or any other text on standard
  // error fails the case as well.
  for (const Case& c : cases)
    EXPECT_EXIT(Parse(c.tail), ::testing::ExitedWithCode(1), ::testing::Eq(std::string(c.line) + "\r\n"))
        << c.name;
}

}  // namespace
