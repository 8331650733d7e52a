// SPDX-License-Identifier: MIT
// The help file: loading rules, the derived name, the message when there is
// no help file, and the limits of the help file that ships with the program.
#include "help/help_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line_end_cases.h"
#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/testing/memory_console.h"
#include "platform/files/files.h"
#include "platform/process/environment_block.h"
#include "program_end.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

using test_support::TempDir;
using namespace std::string_literals;

// An environment block in the DOS layout: the strings, the end mark, the
// count 1 and the program path.
std::vector<std::uint8_t> EnvironmentBlockOf(const std::vector<std::string>& strings,
                                             const std::string& programPath) {
  // The strings {"A=B"} with the path "P" give the bytes 'A' '=' 'B' 0, then 0 as the end mark, 1
  // 0 as the count, and 'P' 0.
  std::vector<std::uint8_t> block;
  for (const std::string& text : strings) {
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
  }
  // Without strings the loop writes no closing zero, so one is added here: an empty environment
  // then starts with two zeros before the count.
  if (strings.empty()) block.push_back(0);
  block.push_back(0);
  // The count is a 16-bit word, low byte first.
  block.push_back(1);
  block.push_back(0);
  block.insert(block.end(), programPath.begin(), programPath.end());
  block.push_back(0);
  return block;
}

// Screen rows are compared over all 80 columns, so stray characters behind the text fail too. Text
// longer than 80 characters would be cut here.
std::string Padded(std::string_view text) {
  std::string row(text);
  row.resize(80, ' ');
  return row;
}

// The search goes on behind the value just put in, so a mark inside a value is not replaced again.
// The mark must not be empty: it would be found at every position and the loop would not end.
std::string Replaced(std::string text, std::string_view mark, const std::string& value) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
  return text;
}

// Gives each test two folders of its own and a buffer for direct loads. Tests of the loader name a
// file with UseHelpFile, load it and read the buffer; tests of the name set an environment, call
// ShowHelp and read the memory console.
class HelpFileTest : public ::testing::Test {
 protected:
  // Output binding, console, open mode and help name live outside the fixture, so what one test
  // set would otherwise reach the next.
  void SetUp() override {
    platform::BindOutputToConsole();
    platform::UseMemoryConsole(30, "");
    platform::SetFileOpenMode(platform::kOpenReadWrite);
    SetHelpFileName("");
  }

  // {dir} is the program's folder, {other} a second folder (both DOS paths
  // with their closing '\'), {otherhost} the second folder as a host path.
  std::string Expand(std::string text) const {
    text = Replaced(text, "{dir}", folder.DosPath());
    // The closing brace belongs to the mark, so "{other}" does not match the start of
    // "{otherhost}" and the order of these two lines does not matter.
    text = Replaced(text, "{otherhost}", other.Path());
    text = Replaced(text, "{other}", other.DosPath());
    return text;
  }

  void UseEnvironment(const std::vector<std::string>& strings, const std::string& programPath) {
    std::vector<std::string> expanded;
    for (const std::string& text : strings) expanded.push_back(Expand(text));
    std::vector<std::uint8_t> block = EnvironmentBlockOf(expanded, Expand(programPath));
    platform::UseEnvironmentBlock(block);
  }

  // A fixture file as the help file, named directly.
  void UseHelpFile(std::string_view bytes) {
    // The file is t.hlp on the host and T.HLP in the DOS name, so every load through here also
    // needs the upper-case name to find the lower-case file.
    test_support::WriteFile(folder.File("t.hlp"), bytes);
    SetHelpFileName(folder.DosPath() + "T.HLP");
  }

  std::vector<std::string> LoadedLines() const {
    std::vector<std::string> lines;
    // Slot 0 holds, as decimal text, the index one past the last line: "3" means that slots 1 and
    // 2 are filled. Call this only after a load, since stoi throws when slot 0 holds no number.
    int end = std::stoi(std::string(buffer[0].View()));
    for (int index = 1; index < end; ++index) lines.emplace_back(buffer[index].View());
    return lines;
  }

  TempDir folder;
  TempDir other;
  // Slot 0 is the end index and the lines start at slot 1, so a full help of 200 lines needs 201
  // slots.
  std::array<HelpLine, kHelpSlots> buffer{};
};

// Every line gets the line end, the last one included. A test that wants an open last line asks
// for one line fewer and appends the text itself.
std::string NumberedLines(int count, std::string_view lineEnd) {
  std::string text;
  for (int line = 1; line <= count; ++line) {
    text += "line " + std::to_string(line);
    text += lineEnd;
  }
  return text;
}

// --- Loading --------------------------------------------------------------

TEST_F(HelpFileTest, LoadsLinesByTheLineEndRules) {
  // The buffer is not reset between the cases, so each load has to write slot 0 and its lines anew
  // for the comparison to hold.
  for (const test_support::LineEndCase& c : test_support::LineEndCases()) {
    SCOPED_TRACE(c.name);
    UseHelpFile(c.bytes);
    LoadHelpFile(buffer.data());
    EXPECT_EQ(buffer[0].View(), std::to_string(c.lines.size() + 1));
    EXPECT_EQ(LoadedLines(), c.lines);
  }
}

// The help holds 200 lines, a fixed size: the one place a test states it.
// The tables below aim at its edge through kHelpLines.
static_assert(kHelpLines == 200, "the help holds 200 lines");
const std::string kLastLine = "line " + std::to_string(kHelpLines);

TEST_F(HelpFileTest, LoadsExactly200Lines) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"line end behind line 200", NumberedLines(kHelpLines, "\r\n")},
      {"no line end behind line 200", NumberedLines(kHelpLines - 1, "\r\n") + kLastLine},
      {"character 26 behind line 200", NumberedLines(kHelpLines, "\r\n") + "\x1A"
                                                                           "more\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseHelpFile(c.bytes);
    LoadHelpFile(buffer.data());
    EXPECT_EQ(buffer[0].View(), std::to_string(kHelpLines + 1));
    EXPECT_EQ(buffer[1].View(), "line 1");
    EXPECT_EQ(buffer[kHelpLines].View(), kLastLine);
  }
}

TEST_F(HelpFileTest, LineBeyond200EndsTheProgramWithStatus1) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"201 lines", NumberedLines(kHelpLines + 1, "\r\n")},
      {"an empty 201st line", NumberedLines(kHelpLines, "\r\n") + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseHelpFile(c.bytes);
    // The load runs in a child process, so its exit leaves this test running and the next case
    // gets its turn.
    EXPECT_EXIT(LoadHelpFile(buffer.data()), ::testing::ExitedWithCode(1), "");
  }
}

// A help file that cannot be read or closed: the run-time error report,
// and on the console its line in words naming the help file and the host's
// reason.
TEST_F(HelpFileTest, FaultsOfTheHelpFileAreReportedInWords) {
  using faults::Call;
  using faults::Effect;
  using faults::Role;
  struct Case {
    const char* name;
    faults::Fault fault;
    const char* report;
    const char* reason;
  };
  // Both reports carry error 030 and differ only in the address behind it, so comparing the whole
  // text tells a failed read from a failed close.
  const Case cases[] = {
      {"a read fails",
       {Call::Read, Role::Input, 1, Effect::Fail, EIO},
       "Runtime error 030 at 0003:0158.\r\n",
       "Input/output error"},
      {"the close fails",
       {Call::Close, Role::Input, 1, Effect::Fail, EIO},
       "Runtime error 030 at 0003:01C6.\r\n",
       "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseHelpFile("line 1\r\nline 2\r\n");
    // A new console for each case, so that the words left by the case before cannot satisfy the
    // search below.
    platform::UseMemoryConsole(30, "");
    std::string report;
    {
      // The fault is in force only while this object lives. The output is copied inside the block,
      // before the destructor runs, and the help file is written outside it, where the fault
      // cannot touch it.
      faults::Installed installed({c.fault});
      // "Runtime error " is 14 characters long, so the three digits at offset 14 are the status:
      // "030" becomes 30.
      test_support::ExpectProgramEnd(std::stoi(std::string(c.report).substr(14, 3)),
                                     [&] { LoadHelpFile(buffer.data()); });
      report = faults::state.standardOutput;
    }
    EXPECT_EQ(report, c.report);
    std::string screen;
    // With a long folder path the message runs over the 80 columns. The rows are joined without a
    // separator, so a text broken at the edge is found whole.
    for (int row = 1; row <= 5; ++row) screen += platform::MemoryScreenRow(row);
    const std::string words =
        "bytelens: cannot read the help file " + std::string(HelpFileName().View()) + ": " + c.reason;
    EXPECT_NE(screen.find(words), std::string::npos) << screen;
  }
}

TEST_F(HelpFileTest, NameLongerThan79CharactersOpensWhole) {
  // The whole name opens its file, not the file its first 79 characters name.
  std::string dos = folder.DosPath();
  // Keeps the subtraction below from wrapping and leaves at least ten characters for the stem.
  ASSERT_LT(dos.size(), 70u);
  // Folder and stem come to exactly 79 characters: a folder path of 20 gets a stem of 59. The full
  // name has 83 with ".HLP", and its first 79 name the file that holds "cut".
  std::string stem(79 - dos.size(), 'L');
  test_support::WriteFile(folder.File(stem), "cut\r\n");
  test_support::WriteFile(folder.File(stem + ".hlp"), "long\r\n");
  SetHelpFileName(dos + stem + ".HLP");
  LoadHelpFile(buffer.data());
  EXPECT_EQ(LoadedLines(), std::vector<std::string>{"long"});
}

// --- The name and the message ---------------------------------------------

TEST_F(HelpFileTest, FindsTheHelpFileByItsDerivedName) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string programPath;
    std::string hostFile;  // created with one line; relative to {dir} or {other}
    std::string helpFileName;
  };
  // The name is made from a folder and the program's name, its extension replaced by .HLP. Beside
  // the program the last dot counts, so MY.PROG.EXE gives MY.PROG.HLP; with HELPDIR the first
  // does, giving MY.HLP. The variable must match up to its '=', in the same case.
  const Case cases[] = {
      {"beside the program", {"PATH=/bin"}, "{dir}BYTELENS.", "dir:bytelens.hlp", "{dir}BYTELENS.HLP"},
      {"extension replaced", {}, "{dir}PROG.EXE", "dir:prog.hlp", "{dir}PROG.HLP"},
      {"beside: the last dot counts", {}, "{dir}MY.PROG.EXE", "dir:my.prog.hlp", "{dir}MY.PROG.HLP"},
      {"program name without a dot", {}, "{dir}BYTELENS", "dir:bytelens.hlp", "{dir}BYTELENS.HLP"},
      {"HELPDIR with closing backslash",
       {"HELPDIR={other}"},
       "{dir}BYTELENS.",
       "other:bytelens.hlp",
       "{other}BYTELENS.HLP"},
      {"HELPDIR with closing slash",
       {"HELPDIR={otherhost}/"},
       "{dir}BYTELENS.",
       "other:bytelens.hlp",
       "{otherhost}/BYTELENS.HLP"},
      {"HELPDIR: the first dot counts",
       {"HELPDIR={other}"},
       "{dir}MY.PROG.EXE",
       "other:my.hlp",
       "{other}MY.HLP"},
      {"HELPDIR and a program name without a dot",
       {"HELPDIR={other}"},
       "{dir}BYTELENS",
       "other:bytelens.hlp",
       "{other}BYTELENS.HLP"},
      {"HELPDIRS is another variable",
       {"HELPDIRS={other}"},
       "{dir}BYTELENS.",
       "dir:bytelens.hlp",
       "{dir}BYTELENS.HLP"},
      {"HELPDIRS before HELPDIR",
       {"HELPDIRS=C:\\NOWHERE\\", "HELPDIR={other}"},
       "{dir}BYTELENS.",
       "other:bytelens.hlp",
       "{other}BYTELENS.HLP"},
      {"empty HELPDIR counts as unset",
       {"HELPDIR="},
       "{dir}BYTELENS.",
       "dir:bytelens.hlp",
       "{dir}BYTELENS.HLP"},
      {"environment names are case-sensitive",
       {"helpdir={other}"},
       "{dir}BYTELENS.",
       "dir:bytelens.hlp",
       "{dir}BYTELENS.HLP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both folders are emptied for each case: a file left by an earlier one could be found in the
    // wrong place and hide a failure.
    std::filesystem::remove_all(folder.Path());
    std::filesystem::remove_all(other.Path());
    std::filesystem::create_directories(folder.Path());
    std::filesystem::create_directories(other.Path());
    bool inOther = c.hostFile.starts_with("other:");
    // "dir:prog.hlp" is split at the colon: the front picks the folder, the rest is the file's
    // name in it.
    std::string leaf = c.hostFile.substr(c.hostFile.find(':') + 1);
    test_support::WriteFile(inOther ? other.File(leaf) : folder.File(leaf), "found it\r\n");
    UseEnvironment(c.environment, c.programPath);
    // ShowHelp leaves the name it used in HelpFileName, so without this reset the next case would
    // start from a preset name.
    SetHelpFileName("");
    platform::UseMemoryConsole(30, "\x1B");
    ShowHelp();
    EXPECT_EQ(HelpFileName().View(), Expand(c.helpFileName));
    // A page shows its lines behind a margin of five blanks.
    EXPECT_EQ(platform::MemoryScreenRow(1), Padded("     found it"));
  }
}

// Folders nested in a temporary folder until the DOS path of the deepest,
// with its closing '\', is length characters long.
struct DeepFolder {
  // The same folder in two spellings, which must grow together: lower-case components with '/' for
  // the host, upper-case ones with '\' for DOS.
  std::string host;
  std::string dos;
};
// The base path must be at least two characters shorter than length, room for one letter and its
// '\'. A base that is already longer comes back unchanged.
DeepFolder FoldersOfLength(const TempDir& base, std::size_t length) {
  DeepFolder deep{base.Path(), base.DosPath()};
  while (deep.dos.size() < length) {
    std::size_t room = length - deep.dos.size() - 1;  // the component's, before its '\'
    // A component of 100 needs room of at least 102, or no letter is left for the next one; with
    // room 101 it takes 50 and leaves 50. From a base of 20 to length 247 the components are 100,
    // 100 and 24: 20 + 101 + 101 + 25 = 247.
    std::size_t size = room <= 100 ? room : (room - 100 >= 2 ? 100 : 50);
    deep.host += "/" + std::string(size, 'd');
    deep.dos += std::string(size, 'D') + "\\";
  }
  std::filesystem::create_directories(deep.host);
  return deep;
}

// The help name is built whole from HELPDIR or the program's path however
// long they are, in real folder trees of that depth: a name cut at 255
// characters would open another file (marked "decoy"), here the help file
// is found. A name longer than the host takes is no help file, though a
// shortened one would reach one.
TEST_F(HelpFileTest, LongFolderNamesAreTakenWhole) {
  TempDir trees[4];
  // The cut of HELPDIR + BYTELENS.HLP at 255: ...\BYTELENS, ...\BYTELENS.HL.
  const DeepFolder at247 = FoldersOfLength(trees[0], 247);
  // BYTELENS has 8 characters and BYTELENS.HL has 11, so 247 + 8 and 244 + 11 both reach the cut
  // at 255.
  const DeepFolder at244 = FoldersOfLength(trees[1], 244);
  // The cut of the value itself at 255 ends at a file of its folder.
  const DeepFolder at250 = FoldersOfLength(trees[2], 250);
  // The subfolder's name has 45 characters, so with its '\' the path is 250 + 46 = 296 long. Its
  // first 255 characters end in DECOY, the name of the decoy file beside the subfolder.
  const std::string sub = "decoy" + std::string(40, 's');
  std::filesystem::create_directories(at250.host + "/" + sub);
  const std::string at296 = at250.dos + "DECOY" + std::string(40, 'S') + "\\";
  // The program's own path: cut at 255 it ends in ...\BY.
  const DeepFolder at253 = FoldersOfLength(trees[3], 253);
  // Each ".\" stays in the same folder, so the path outgrows the limit while still leading to the
  // second folder, where the help file does exist.
  std::string pastTheHost = other.DosPath();
  while (pastTheHost.size() <= kHelpNameLength) pastTheHost += ".\\";
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string programPath;
    std::vector<std::string> decoys;  // host paths
    std::string helpFile;             // host path
    std::string helpFileName;         // derived, or the bare name when there is none
    std::string row;                  // the screen's row 1, or its last for no help
  };
  const Case cases[] = {
      {"HELPDIR of 247 characters",
       {"HELPDIR=" + at247.dos},
       "{dir}BYTELENS.",
       {at247.host + "/bytelens"},
       at247.host + "/bytelens.hlp",
       at247.dos + "BYTELENS.HLP",
       "     found it"},
      {"HELPDIR of 244 characters",
       {"HELPDIR=" + at244.dos},
       "{dir}BYTELENS.",
       {at244.host + "/bytelens.hl"},
       at244.host + "/bytelens.hlp",
       at244.dos + "BYTELENS.HLP",
       "     found it"},
      {"HELPDIR of 296 characters",
       {"HELPDIR=" + at296},
       "{dir}BYTELENS.",
       {at250.host + "/decoy"},
       at250.host + "/" + sub + "/bytelens.hlp",
       at296 + "BYTELENS.HLP",
       "     found it"},
      {"a program path of 262 characters",
       {},
       at253.dos + "BYTELENS.",
       {at253.host + "/by"},
       at253.host + "/bytelens.hlp",
       at253.dos + "BYTELENS.HLP",
       "     found it"},
      {"a name longer than the host takes",
       {"HELPDIR=" + pastTheHost},
       "{dir}BYTELENS.",
       {},
       other.File("bytelens.hlp"),
       "BYTELENS",
       " No help available for command BYTELENS. Press <RETURN>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A decoy is a readable help file too: if a shortened name opened it, row 1 would show "decoy"
    // instead of the expected line.
    for (const std::string& decoy : c.decoys) test_support::WriteFile(decoy, "decoy\r\n");
    test_support::WriteFile(c.helpFile, "found it\r\n");
    UseEnvironment(c.environment, c.programPath);
    SetHelpFileName("");
    // The message scrolls a screen of 25 rows up one row; a page is left
    // by Esc.
    bool noHelp = c.row.starts_with(" No help");
    platform::UseMemoryConsole(noHelp ? 25 : 30, noHelp ? "\r" : "\x1B");
    ShowHelp();
    EXPECT_EQ(HelpFileName().View(), c.helpFileName);
    EXPECT_EQ(platform::MemoryScreenRow(noHelp ? 24 : 1), Padded(c.row));
    std::filesystem::remove(c.helpFile);
  }
}

TEST_F(HelpFileTest, ReadOnlyHelpFileIsFoundAndTheOpenModeKept) {
  test_support::WriteFile(folder.File("bytelens.hlp"), "read only\r\n");
  // The permissions are replaced, not added to, so nobody keeps the right to write, and an open
  // for reading and writing would be refused to an ordinary user.
  std::filesystem::permissions(folder.File("bytelens.hlp"), std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::group_read |
                                                                std::filesystem::perms::others_read);
  UseEnvironment({}, "{dir}BYTELENS.");
  for (std::uint8_t mode : {platform::kOpenReadWrite, platform::kOpenReadOnly}) {
    SCOPED_TRACE(static_cast<int>(mode));
    SetHelpFileName("");
    platform::UseMemoryConsole(30, "\x1B");
    platform::SetFileOpenMode(mode);
    ShowHelp();
    EXPECT_EQ(platform::MemoryScreenRow(1), Padded("     read only"));
    // The help file has to open read-only even under the read-write mode, yet the program's own
    // mode must be the same afterwards, since later opens use it.
    EXPECT_EQ(platform::FileOpenMode(), mode);
  }
}

TEST_F(HelpFileTest, MissingHelpFileNamesTheBareName) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string programPath;
    std::string presetName;  // put into HelpFileName beforehand
    // When true, a good help file lies beside the program and must still not be used: a HELPDIR or
    // a preset name that leads nowhere has no fallback.
    bool fileBesideProgram;
    std::string bareName;
  };
  // The bare name is what follows the last '\' or '/', without its extension; a drive such as C:
  // is not split off, and a dot in a folder name starts no extension. HELPDIR is joined as it is,
  // so NOPE and PROG become NOPEPROG.
  const Case cases[] = {
      {"beside the program", {}, "{dir}BYTELENS.", "", false, "BYTELENS"},
      {"with an extension", {}, "{dir}PROG.EXE", "", false, "PROG"},
      {"HELPDIR without closing backslash",
       {"HELPDIR={dir}NOPE"},
       "C:\\BIN\\PROG.EXE",
       "",
       false,
       "NOPEPROG"},
      {"HELPDIR set, file only beside the program",
       {"HELPDIR={other}"},
       "{dir}BYTELENS.",
       "",
       true,
       "BYTELENS"},
      {"HELPDIR with closing slash", {"HELPDIR={otherhost}/"}, "{dir}BYTELENS.", "", false, "BYTELENS"},
      {"preset name used unchanged; a drive stays", {}, "{dir}BYTELENS.", "C:NOHELP.HLP", true, "C:NOHELP"},
      {"preset name without a dot", {}, "{dir}BYTELENS.", "{other}NOHELP", true, "NOHELP"},
      {"a dot in a folder only", {}, "{dir}BYTELENS.", "{dir}X.D\\NOHELP", true, "NOHELP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the file of the case before; it is no error when there is none.
    std::filesystem::remove(folder.File("bytelens.hlp"));
    if (c.fileBesideProgram) test_support::WriteFile(folder.File("bytelens.hlp"), "beside\r\n");
    UseEnvironment(c.environment, c.programPath);
    SetHelpFileName(Expand(c.presetName));
    platform::UseMemoryConsole(25, "\r");
    ShowHelp();
    // The line end behind the message scrolls a 25-row screen up one row.
    EXPECT_EQ(platform::MemoryScreenRow(24),
              Padded(" No help available for command " + c.bareName + ". Press <RETURN>"));
    EXPECT_EQ(platform::MemoryScreenRow(25), Padded(""));
    // The stored name changes along with the message: after a failed search it is the bare name,
    // no longer the path that was tried.
    EXPECT_EQ(HelpFileName().View(), c.bareName);
  }
}

TEST_F(HelpFileTest, DirectoryIsNoHelpFile) {
  // The name exists but is a folder, so it is not enough for the loader to find the name: it must
  // be a file that opens as text.
  std::filesystem::create_directory(folder.File("bytelens.hlp"));
  UseEnvironment({}, "{dir}BYTELENS.");
  platform::UseMemoryConsole(30, "\r");
  ShowHelp();
  // The message goes to row 25. This screen has 30 rows, so its line end does not scroll and the
  // message stays there; on a screen of 25 rows it ends up in row 24.
  EXPECT_EQ(platform::MemoryScreenRow(25), Padded(" No help available for command BYTELENS. Press <RETURN>"));
}

// The keys are string objects because a plain literal would end at its first zero, and the zeros
// introduce extended keys. The literal is split before "5" because \x51 would otherwise take that
// digit into its escape.
TEST_F(HelpFileTest, MissingHelpFileWaitsForEnterOnly) {
  UseEnvironment({}, "{dir}BYTELENS.");
  // The screen is not cleared: the message goes over what is there.
  platform::UseMemoryConsole(30,
                             "a \x1B\x00\x0D\x00\x51"s
                             "5\rZ"s);
  platform::ConsoleGotoXY(1, 10);
  platform::WriteText("kept");
  ShowHelp();
  EXPECT_EQ(platform::MemoryScreenRow(10), Padded("kept"));
  EXPECT_EQ(platform::MemoryScreenRow(25), Padded(" No help available for command BYTELENS. Press <RETURN>"));
  EXPECT_EQ(platform::MemoryScreenRow(26), Padded(""));
  EXPECT_EQ(platform::MemoryCursorColumn(), 1);
  // The line end behind the message has been written: the cursor stands at the start of the row
  // below it.
  EXPECT_EQ(platform::MemoryCursorRow(), 26);
  // Every key up to Enter was taken, the scan code 13 of an extended key
  // included, and none behind it.
  EXPECT_EQ(platform::ConsoleReadKey(), 'Z');
}

TEST_F(HelpFileTest, EmptyHelpFileShowsNothing) {
  // Character 26 at the very start ends the text before its first line, so what follows it is
  // never shown.
  for (std::string_view bytes : {std::string_view(""), std::string_view("\x1A"
                                                                        "text\r\n")}) {
    SCOPED_TRACE(bytes.size());
    test_support::WriteFile(folder.File("bytelens.hlp"), bytes);
    UseEnvironment({}, "{dir}BYTELENS.");
    SetHelpFileName("");
    platform::UseMemoryConsole(30, "Z");
    platform::WriteText("kept");
    ShowHelp();
    EXPECT_EQ(platform::MemoryScreenRow(1), Padded("kept"));
    // "kept" fills columns 1 to 4, so a cursor still in column 5 shows that nothing was written
    // behind it.
    EXPECT_EQ(platform::MemoryCursorColumn(), 5);
    // The key is still waiting, so ShowHelp returned without asking for one.
    EXPECT_EQ(platform::ConsoleReadKey(), 'Z');
  }
}

// --- The help file that ships ---------------------------------------------

std::string ShippedHelpFile() {
  return test_support::ReadFile(std::string(BYTELENS_SOURCE_DIR) + "/help/bytelens.hlp");
}

TEST(ShippedHelpFile, KeepsItsLimits) {
  const std::string bytes = ShippedHelpFile();
  ASSERT_FALSE(bytes.empty());
  // The loop below collects only lines that are ended, so an open last line would slip through
  // every check.
  ASSERT_TRUE(bytes.ends_with("\r\n"));

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
    lines.push_back(bytes.substr(start, end - start));
    // Steps over both characters of the line end. A single CR or LF stays inside its line and
    // fails the byte check further down.
    start = end + 2;
  }
  EXPECT_LE(lines.size(), 200u);

  // Starts at 1 because .PA stands between pages: four of them make five pages.
  int pages = 1;
  int pageLines = 0;
  int pageSwitches = 0;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const std::string& line = lines[index];
    SCOPED_TRACE("line " + std::to_string(index + 1) + ": " + line);
    if (line == ".PA") {
      // Fails for a .PA on the first line and for two in a row, since neither has a line before it
      // on its page.
      EXPECT_GT(pageLines, 0) << "empty page";
      // Each character 2 turns the highlight over, so an even count leaves it off when the page
      // ends.
      EXPECT_EQ(pageSwitches % 2, 0) << "highlight left on at the end of the page";
      ++pages;
      pageLines = 0;
      pageSwitches = 0;
      continue;
    }
    ++pageLines;
    // On a screen of 25 rows, 24 lines leave the last row for the prompt.
    EXPECT_LE(pageLines, 24) << "the page does not fit above the prompt";
    int shown = 0;
    for (char character : line) {
      // Where char is signed, a byte above 127 would be negative and the failure message would
      // print it so.
      auto code = static_cast<unsigned char>(character);
      // A switch takes no column on the screen but does take room in the stored line. With 74
      // visible characters a line can hold six switches before it passes 80.
      if (code == 2) {
        ++pageSwitches;
        continue;
      }
      EXPECT_TRUE(code >= 32 && code < 127) << "byte " << static_cast<int>(code);
      ++shown;
    }
    EXPECT_LE(line.size(), 80u) << "longer than a help line holds";
    EXPECT_LE(shown, 74) << "wider than the screen beside the margin";
  }
  // No .PA closes the last page, so the checks made at a page end are repeated here for it.
  EXPECT_GT(pageLines, 0) << "empty last page";
  EXPECT_EQ(pageSwitches % 2, 0);
  EXPECT_GE(pages, 5);
}

TEST_F(HelpFileTest, ShippedHelpFileLoadsWhole) {
  const std::string name = std::string(BYTELENS_SOURCE_DIR) + "/help/bytelens.hlp";
  // Where the sources lie depends on the machine, so a path over the limit skips the test instead
  // of failing it.
  if (name.size() > kHelpNameLength) GTEST_SKIP() << "source folder path too long for a host path";
  SetHelpFileName(name);
  LoadHelpFile(buffer.data());
  const std::string bytes = ShippedHelpFile();
  std::size_t lineEnds = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos; at = bytes.find("\r\n", at + 2))
    ++lineEnds;
  // Every line of the file is ended, so its line ends count its lines: 120 of them would give
  // "121" in slot 0.
  EXPECT_EQ(buffer[0].View(), std::to_string(lineEnds + 1));
}

}  // namespace
