// SPDX-License-Identifier: MIT
// The command line end to end: the built program run in a folder of its
// own, with the console line, the exit status and the dump each command line
// must give, and the run-time error reports once an output can be named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The header's first line holds the date and time of the run.
const std::regex kFirstLine(" BYTELENS v\\. 1\\.1        At: \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d\r\n");
const std::regex kRunTimeError("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

// data.bin holds these 40 bytes.
constexpr const char* kData = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";

// File names of 79 characters (the most a DOS open takes), 85 and 255 (the
// most a name holds here): names are opened whole.
const std::string kName79 = std::string(75, 'x') + ".bin";
const std::string kName85 = std::string(81, 'y') + ".bin";
const std::string kLongest = std::string(251, 'z') + ".bin";

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

constexpr const char* kHex1 = "       1:  41  42  43  44  45  46  47  48  49  4A  4B  4C  4D  4E  4F";
constexpr const char* kNames1 = "           A   B   C   D   E   F   G   H   I   J   K   L   M   N   O  ";
constexpr const char* kHex16 = "      16:  50  51  52  53  54  55  56  57  58  59  5A  30  31  32  33";
constexpr const char* kNames16 = "           P   Q   R   S   T   U   V   W   X   Y   Z   0   1   2   3  ";
constexpr const char* kHex31 = "      31:  34  35  36  37  38  39  61  62  63  64";
constexpr const char* kNames31 = "           4   5   6   7   8   9   a   b   c   d  ";
constexpr const char* kHex6 = "       6:  46  47  48  49  4A  4B  4C  4D  4E  4F  50  51  52  53  54";
constexpr const char* kNames6 = "           F   G   H   I   J   K   L   M   N   O   P   Q   R   S   T  ";
constexpr const char* kHex21 = "      21:  55  56  57  58  59  5A  30  31  32  33  34  35  36  37  38";
constexpr const char* kNames21 = "           U   V   W   X   Y   Z   0   1   2   3   4   5   6   7   8  ";
constexpr const char* kDecimal1 = "       1:  065 066 067 068 069 070 071 072 073 074 075 076 077 078 079";
constexpr const char* kOctal1 = "       1:  101 102 103 104 105 106 107 110 111 112 113 114 115 116 117";
constexpr const char* kEnd = " --- EOF --- ";

// A folder with the files the command lines name; each run starts in it.
struct CommandLines : ::testing::Test {
  void SetUp() override {
    test_support::WriteFile(folder.File("data.bin"), kData);
    test_support::WriteFile(folder.File("Result.TXT"), "old content");
    test_support::WriteFile(folder.File("ro.txt"), "keep me");
    chmod(folder.File("ro.txt").c_str(), 0444);
    for (const std::string& name : {kName79, kName85, kLongest})
      test_support::WriteFile(folder.File(name), kData);
    std::filesystem::create_symlink("data.bin", folder.File("link.bin"));
    std::filesystem::create_hard_link(folder.File("data.bin"), folder.File("hard.bin"));
  }

  test_support::RunResult Run(const std::vector<std::string>& arguments,
                              const std::string& input = "") const {
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    options.standardInput = input;
    return test_support::RunBytelens(arguments, options);
  }

  // Every file of the folder with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      // Folders and link loops have no bytes: they stand in by their names.
      std::error_code unreadable;
      files[entry.path().filename().string()] =
          entry.is_regular_file(unreadable) ? test_support::ReadFile(entry.path().string()) : "";
    }
    return files;
  }

  // The dump from the header's second line on, for an input named in the
  // folder (empty: the standard input, shown as the folder itself).
  std::string Dump(const std::string& inputName, const std::string& lines) const {
    return "    Of file: " + folder.DosPath() + inputName + "\r\n" + lines;
  }

  test_support::TempDir folder;
};

TEST_F(CommandLines, DumpWhatTheLineAsksFor) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string dump;        // from the header's second line on
    const char* outputFile;  // where the dump goes; nullptr: standard output
    std::string input = "";  // standard input
  };
  const std::string skipped = Dump("DATA.BIN", Lines({kHex6, kNames6, kHex21, kNames21}));
  const std::string firstLine = Dump("DATA.BIN", Lines({kHex1, kNames1}));
  const std::string sixty(60, 'w');
  const std::string sixtyOne(61, 'v');
  const Case cases[] = {
      {"defaults",
       {"data.bin"},
       Dump("DATA.BIN", Lines({kHex1, kNames1, kHex16, kNames16, kHex31, kNames31, kEnd})),
       nullptr},
      {"options glued to the input", {"data.bin/N:20/S:5"}, skipped, nullptr},
      {"options first, prefixes in any case", {"/nUmB:20", "/skip:5", "DATA.BIN"}, skipped, nullptr},
      {"options glued to each other", {"Data.Bin", "/N:20/s:5"}, skipped, nullptr},
      {"a later option wins", {"data.bin", "/N:1", "/N:20", "/S:9", "/S:5"}, skipped, nullptr},
      {"hexadecimal numbers", {"data.bin", "/N:$14", "/S:$5"}, skipped, nullptr},
      {"blanks and tabs inside options only split them", {"data.bin", "\t/N:20 /S:5"}, skipped, nullptr},
      {"FORMAT by a prefix: d",
       {"data.bin", "/F:d", "/N:1"},
       Dump("DATA.BIN", Lines({kDecimal1, kNames1})),
       nullptr},
      {"FORMAT by a prefix: De",
       {"data.bin", "/format:De", "/N:1"},
       Dump("DATA.BIN", Lines({kDecimal1, kNames1})),
       nullptr},
      {"FORMAT by a prefix: oc",
       {"data.bin", "/fo:oc", "/N:1"},
       Dump("DATA.BIN", Lines({kOctal1, kNames1})),
       nullptr},
      {"FORMAT by a prefix: h", {"data.bin", "/F:h", "/N:1"}, firstLine, nullptr},
      {"CHARS off", {"data.bin", "/C:OFF"}, Dump("DATA.BIN", Lines({kHex1, kHex16, kHex31, kEnd})), nullptr},
      {"CHARS named alone is on", {"data.bin", "/C:off", "/CHARS", "/N:1"}, firstLine, nullptr},
      {"TEST switch has no effect", {"data.bin", "/T:ON", "/TEST", "/t:off", "/N:1"}, firstLine, nullptr},
      {"output file created in lower case", {"data.bin", "OUT.TXT", "/N:1"}, firstLine, "out.txt"},
      {"existing output emptied, its name kept", {"data.bin", "result.txt", "/N:1"}, firstLine, "Result.TXT"},
      {"output name of 60 characters", {"data.bin", sixty, "/N:1"}, firstLine, sixty.c_str()},
      {"output name of 61 characters", {"data.bin", sixtyOne, "/N:1"}, firstLine, sixtyOne.c_str()},
      {"input name of 79 characters",
       {kName79, "/N:1"},
       Dump(std::string(75, 'X') + ".BIN", Lines({kHex1, kNames1})),
       nullptr},
      {"input name of 85 characters",
       {kName85, "/N:1"},
       Dump(std::string(81, 'Y') + ".BIN", Lines({kHex1, kNames1})),
       nullptr},
      {"input name of 255 characters: the header holds the whole path",
       {kLongest, "/N:1"},
       Dump(std::string(251, 'Z') + ".BIN", Lines({kHex1, kNames1})),
       nullptr},
      {"options only read the standard input", {"/N:1"}, Dump("", Lines({kHex1, kNames1})), nullptr, kData},
  };
  for (const Case& c : cases) {
    test_support::RunResult result = Run(c.arguments, c.input);
    EXPECT_EQ(result.standardError, "") << c.name;
    EXPECT_EQ(result.exitStatus, 0) << c.name;
    std::string dump = result.standardOutput;
    if (c.outputFile != nullptr) {
      EXPECT_EQ(result.standardOutput, "") << c.name;
      dump = test_support::ReadFile(folder.File(c.outputFile));
    }
    std::smatch first;
    ASSERT_TRUE(std::regex_search(dump, first, kFirstLine, std::regex_constants::match_continuous))
        << c.name << ": " << dump;
    EXPECT_EQ(dump.substr(static_cast<std::size_t>(first.length())), c.dump) << c.name;
  }
}

// Every refusal: the program's own line as designed, then on the console
// the line in words, "bytelens: " what was typed ": " why, ended by LF.
TEST_F(CommandLines, RefuseWithTheLineAndItsWordsAndStatus1) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string console;
    std::string words;
  };
  // Longer than a name may be; the parser refuses such a word before any
  // check of the driver.
  const std::string tooLongInput = kLongest + "Z";
  const std::string tooLongOutput(256, 'w');
  const std::string tooLong = "Parameters: Command line too long";
  const std::string tooLongWhy = ": a word, or all options together, hold more than 255 characters";
  const std::string error = "*** ERROR *** ";
  const std::string number =
      ": not a number: decimal, or hexadecimal after $ (quoted for the shell: '/S:$1C0')";
  const std::string format = ": HEX, OCT or DEC, or the start of one";
  const std::string same = ": the dump would overwrite what it reads";
  std::string longSameFile = folder.DosPath();
  while (longSameFile.size() <= 200) longSameFile += ".\\";
  longSameFile += "DATA.BIN";
  const std::string longOptions = "/N:" + std::string(130, '1');
  const std::string longDash = "-" + std::string(399, 'k');
  const Case cases[] = {
      {"missing input",
       {"nope.bin"},
       "Parameters: File not known, parameter: nope.bin",
       "nope.bin: No such file or directory"},
      {"a folder as the input", {"sub"}, "Parameters: File not known, parameter: sub", "sub: Is a directory"},
      {"a link loop as the input",
       {"loop"},
       "Parameters: File not known, parameter: loop",
       "loop: Too many levels of symbolic links"},
      {"a link loop as a host path",
       {"./loop"},
       "Parameters: File not known, parameter: .\\loop",
       "./loop: Too many levels of symbolic links"},
      {"third word",
       {"data.bin", "out.txt", "extra"},
       "Parameters: Too many parameters",
       "extra: only an input and an output name are taken"},
      {"option not found",
       {"data.bin", "/x:1"},
       "Parameters:  Option not found:  /x",
       "/x:1: no such option; the options are /NUMBER /SKIP /CHARS /FORMAT /TEST"},
      {"a new output in a missing folder",
       {"data.bin", "nodir/out.txt"},
       "Parameters:  Option not found:  /out.txt",
       "nodir/out.txt: no such folder: nodir; a / that does not continue an existing host path starts an "
       "option"},
      {"an absolute new output in a missing folder",
       {"data.bin", "/tmp/x/nodir/out.txt"},
       "Parameters:  Option not found:  /tmp",
       "/tmp/x/nodir/out.txt: no such folder: /tmp/x/nodir; a / that does not continue an existing host path "
       "starts an option"},
      {"option without a name",
       {"data.bin", "/"},
       "Parameters:  Option must be specifyed: /",
       "/: an option name must follow /"},
      {"an empty option between two",
       {"data.bin", "//N:5"},
       "Parameters:  Option must be specifyed: /",
       "/: an option name must follow /"},
      {"bad number",
       {"data.bin", "/N:5K"},
       "Parameters: Illegal numeric option: /NUMBER:5K",
       "/N:5K" + number},
      {"a $ the shell took",
       {"data.bin", "/S:c0f8"},
       "Parameters: Illegal numeric option: /SKIP:c0f8",
       "/S:c0f8" + number},
      {"hexadecimal the C way",
       {"data.bin", "/S:0x1c0"},
       "Parameters: Illegal numeric option: /SKIP:0x1c0",
       "/S:0x1c0" + number},
      {"number without a value",
       {"data.bin", "/NUMBER"},
       "Parameters: Illegal numeric option: /NUMBER:",
       "/NUMBER" + number},
      {"bad switch",
       {"data.bin", "/C:yes"},
       "Parameters: Illegal ON/OFF option: /CHARS:yes",
       "/C:yes: ON or OFF"},
      {"bad test switch",
       {"data.bin", "/T:1"},
       "Parameters: Illegal ON/OFF option: /TEST:1",
       "/T:1: ON or OFF"},
      {"word too long",
       {"data.bin", std::string(256, 'o')},
       "Parameters: Command line too long",
       std::string(256, 'o') + tooLongWhy},
      {"option text too long",
       {"data.bin", "/F:" + std::string(130, 'h'), longOptions},
       "Parameters: Command line too long",
       longOptions + tooLongWhy},
      {"FORMAT matching no keyword",
       {"data.bin", "/F:X"},
       error + " Option not valid ",
       "/FORMAT:X" + format},
      {"FORMAT longer than a keyword",
       {"data.bin", "/F:HEXA"},
       error + " Option not valid ",
       "/FORMAT:HEXA" + format},
      {"FORMAT empty", {"data.bin", "/F"}, error + " Option not unique ", "/FORMAT" + format},
      {"FORMAT empty after its colon",
       {"data.bin", "/F:"},
       error + " Option not unique ",
       "/FORMAT" + format},
      {"negative SKIP",
       {"data.bin", "/S:-1"},
       error + " SKIP must not be negative ",
       "/SKIP:-1: must not be negative"},
      {"input name too long", {tooLongInput}, tooLong, tooLongInput + tooLongWhy},
      {"output name too long", {"data.bin", tooLongOutput}, tooLong, tooLongOutput + tooLongWhy},
      // The program's line is cut at 255 characters; the words name the word whole.
      {"a long missing name",
       {std::string(250, 'q')},
       "Parameters: File not known, parameter: " + std::string(228, 'q'),
       std::string(250, 'q') + ": No such file or directory"},
      {"a long argument like an option, named three times in its words",
       {"data.bin", longDash},
       "Parameters:  Option not found:  " + longDash.substr(0, 235),
       longDash + ": options are written /NAME:value; a file named " + longDash + " is ./" + longDash},
      {"82 characters whose first 79 name a file",
       {kName79 + "abc"},
       "Parameters: File not known, parameter: " + kName79 + "abc",
       kName79 + "abc: No such file or directory"},
      {"output is the input",
       {"data.bin", "DATA.BIN"},
       error + " Output file is the input file ",
       "DATA.BIN" + same},
      {"output is the input through a symbolic link",
       {"data.bin", "link.bin"},
       error + " Output file is the input file ",
       "link.bin" + same},
      {"output is the input through a hard link",
       {"data.bin", "HARD.BIN"},
       error + " Output file is the input file ",
       "HARD.BIN" + same},
      {"FORMAT is checked before SKIP",
       {"data.bin", "/S:-1", "/F:X"},
       error + " Option not valid ",
       "/FORMAT:X" + format},
      {"an overlong input name is refused before SKIP is checked",
       {tooLongInput, "/S:-1"},
       tooLong,
       tooLongInput + tooLongWhy},
      {"an overlong input name is refused before the output name",
       {tooLongInput, tooLongOutput},
       tooLong,
       tooLongInput + tooLongWhy},
      {"a long output name that is the input",
       {"data.bin", longSameFile},
       error + " Output file is the input file ",
       longSameFile + same},
      // The names are compared through the link, though the output could
      // not be opened (read-only): the refusal, not error 5.
      {"a read-only input named by a link as the output",
       {"ro.txt", "ro.lnk"},
       error + " Output file is the input file ",
       "ro.lnk" + same},
  };
  std::filesystem::create_directory(folder.File("sub"));
  std::filesystem::create_symlink("ro.txt", folder.File("ro.lnk"));
  std::filesystem::create_symlink("loop", folder.File("loop"));
  const std::map<std::string, std::string> before = Snapshot();
  for (const Case& c : cases) {
    test_support::RunResult result = Run(c.arguments);
    EXPECT_EQ(result.standardError, c.console + "\r\nbytelens: " + c.words + "\n") << c.name;
    EXPECT_EQ(result.exitStatus, 1) << c.name;
    EXPECT_EQ(result.standardOutput, "") << c.name;
    // Nothing is opened for writing: no file made, none emptied.
    EXPECT_EQ(Snapshot(), before) << c.name;
  }
}

// The standard streams that are the input file: the dump to a standard
// output that is the input (>>, 1<>), from a standard input that is the
// output named (<) or both streams one file is refused before anything is written, for
// a file that holds bytes; its line in words names the stream. A file the
// shell emptied (>) loses nothing, and is dumped.
TEST_F(CommandLines, StandardStreamsThatAreTheInputAreRefused) {
  const std::string refused = "*** ERROR ***  Output file is the input file \r\nbytelens: ";
  const std::string why = ": the dump would overwrite what it reads\n";
  struct Case {
    const char* name;
    const char* command;  // $0 is the program, in the folder
    const char* file;     // the input, whose bytes stay when refused
    std::string console;  // empty: dumped
  };
  const Case cases[] = {
      {"standard output appended to the input", "\"$0\" data.bin >> data.bin", "data.bin",
       refused + "standard output" + why},
      {"standard output opened on the input", "\"$0\" data.bin /N:400 1<>data.bin", "data.bin",
       refused + "standard output" + why},
      {"a DOS name of the input behind >>", "\"$0\" DATA.BIN /N:15 >>data.bin", "data.bin",
       refused + "standard output" + why},
      {"both standard streams one file", "\"$0\" /N:30 < data.bin >> data.bin", "data.bin",
       refused + "standard output" + why},
      {"standard input is the output named", "\"$0\" /N:30 - data.bin < data.bin", "data.bin",
       refused + "data.bin" + why},
      {"standard output named - behind >>", "\"$0\" data.bin - >> data.bin", "data.bin",
       refused + "standard output" + why},
      {"the input emptied by the shell", "\"$0\" data.bin > data.bin", "data.bin", ""},
      {"both streams one empty file", ": > empty.bin && \"$0\" /N:30 < empty.bin >> empty.bin", "empty.bin",
       ""},
      {"an empty standard input is the output named", ": > empty.bin && \"$0\" - empty.bin < empty.bin",
       "empty.bin", ""},
  };
  for (const Case& c : cases) {
    test_support::WriteFile(folder.File("data.bin"), kData);
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    test_support::RunResult result =
        test_support::Run("/bin/sh", {"-c", c.command, test_support::BytelensBinary()}, options);
    const std::string after = test_support::ReadFile(folder.File(c.file));
    if (!c.console.empty()) {
      EXPECT_EQ(result.standardError, c.console) << c.name;
      EXPECT_EQ(result.exitStatus, 1) << c.name;
      EXPECT_EQ(after, kData) << c.name << ": the input is untouched";
      continue;
    }
    EXPECT_EQ(result.standardError, "") << c.name;
    EXPECT_EQ(result.exitStatus, 0) << c.name;
    std::smatch first;
    ASSERT_TRUE(std::regex_search(after, first, kFirstLine, std::regex_constants::match_continuous))
        << c.name << ": " << after;
    EXPECT_TRUE(after.ends_with(Lines({kEnd}))) << c.name << ": " << after;
  }
}

// One argument, one name, and the Linux habits: each command line reaches
// exactly the files it names. In a folder of names with blanks, names that
// look like options and names one blank away from each other, no file but
// the one named as the output changes.
TEST(OneArgumentOneName, NoFileButTheOneNamedChanges) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* dumped;        // the file whose bytes the dump shows ("" standard input); nullptr: refused
    const char* written;       // the file that receives the dump; nullptr: standard output
    std::string console = "";  // the refusal's line and words
  };
  test_support::TempDir folder;
  const std::map<std::string, std::string> files = {
      {"notes", "NOTES"}, {"old.txt", "OLD"}, {"notes old.txt", "SPACED"}, {"My Notes.txt", "MINE"},
      {"a.bin", "ABIN"},  {"-C", "DASH"},     {"a b/c d.bin", "DEEP"},     {"Dump 2.txt", "KEEP2"},
  };
  std::filesystem::create_directory(folder.File("a b"));
  for (const auto& [name, bytes] : files) test_support::WriteFile(folder.File(name), bytes);
  const std::string dashWhy = ": options are written /NAME:value; a file named ";
  const Case cases[] = {
      {"a quoted name with a blank", {"notes old.txt"}, "notes old.txt", nullptr},
      {"a name with a blank and options behind", {"notes old.txt", "/N:15"}, "notes old.txt", nullptr},
      {"options glued behind a name with a blank", {"notes old.txt/N:15"}, "notes old.txt", nullptr},
      {"a tab inside a name",
       {"notes\told.txt"},
       nullptr,
       nullptr,
       "Parameters: File not known, parameter: notes\u25cbold.txt\r\n"
       "bytelens: notes\u25cbold.txt: No such file or directory\n"},
      {"a newline inside a name",
       {"notes\nold.txt"},
       nullptr,
       nullptr,
       "Parameters: File not known, parameter: notes\u25d9old.txt\r\n"
       "bytelens: notes\u25d9old.txt: No such file or directory\n"},
      {"an option first, then names, in one argument",
       {"/N:30 notes old.txt"},
       nullptr,
       nullptr,
       "Parameters: Illegal numeric option: /NUMBER:30 notes old.txt\r\n"
       "bytelens: /N:30 notes old.txt: not a number: decimal, or hexadecimal after $ (quoted for the shell: "
       "'/S:$1C0')\n"},
      {"options only, with blanks", {"a.bin", "/N:15 /C:off"}, "a.bin", nullptr},
      {"a DOS name with a blank, found case-blind", {"my notes.txt"}, "My Notes.txt", nullptr},
      {"a new output with a blank", {"a.bin", "dump 1.txt"}, "a.bin", "dump 1.txt"},
      {"a new output in upper case", {"a.bin", "New 3.TXT"}, "a.bin", "new 3.txt"},
      {"an existing output with a blank", {"a.bin", "DUMP 2.TXT"}, "a.bin", "Dump 2.txt"},
      {"a host path with blanks and glued options", {"./a b/c d.bin/N:20"}, "a b/c d.bin", nullptr},
      {"a DOS path with a blank", {"a.bin", folder.DosPath() + "my dump.txt"}, "a.bin", "my dump.txt"},
      {"- as the output", {"a.bin", "-"}, "a.bin", nullptr},
      {"- as the input", {"-", "/N:30"}, "", nullptr},
      {"- after --", {"a.bin", "--", "-"}, "a.bin", nullptr},
      {"-C after -- is a name", {"--", "-C"}, "-C", nullptr},
      {"./-C is a name", {"./-C"}, "-C", nullptr},
      {"-C as the output",
       {"a.bin", "-C"},
       nullptr,
       nullptr,
       "Parameters:  Option not found:  -C\r\nbytelens: -C" + dashWhy + "-C is ./-C\n"},
      {"-C is refused before a missing input",
       {"nothere.bin", "-C"},
       nullptr,
       nullptr,
       "Parameters:  Option not found:  -C\r\nbytelens: -C" + dashWhy + "-C is ./-C\n"},
      {"a long option",
       {"a.bin", "--length=30"},
       nullptr,
       nullptr,
       "Parameters:  Option not found:  --length=30\r\nbytelens: --length=30" + dashWhy +
           "--length=30 is ./--length=30\n"},
      {"options glued to -",
       {"-/N:30"},
       nullptr,
       nullptr,
       "Parameters:  Option not found:  -/N:30\r\nbytelens: -/N:30" + dashWhy + "-/N:30 is ./-/N:30\n"},
      {"a / inside a name with a blank starts an option",
       {"a.bin", "nodir/my file"},
       nullptr,
       nullptr,
       "Parameters:  Option not found:  /my file\r\nbytelens: nodir/my file: no such folder: nodir; a / "
       "that does not continue an existing host path starts an option\n"},
  };
  auto snapshot = [&folder] {
    std::map<std::string, std::string> now;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
      if (entry.is_regular_file())
        now[std::filesystem::relative(entry.path(), folder.Path()).string()] =
            test_support::ReadFile(entry.path().string());
    return now;
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = snapshot();
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    options.standardInput = "STDIN";
    test_support::RunResult result = test_support::RunBytelens(c.arguments, options);
    std::map<std::string, std::string> after = snapshot();
    if (c.dumped == nullptr) {
      EXPECT_EQ(result.exitStatus, 1) << c.name;
      EXPECT_EQ(result.standardError, c.console) << c.name;
      EXPECT_EQ(result.standardOutput, "") << c.name;
      EXPECT_EQ(after, before) << c.name;
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.standardError;
    EXPECT_EQ(result.standardError, "") << c.name;
    std::string dump = result.standardOutput;
    if (c.written != nullptr) {
      EXPECT_EQ(result.standardOutput, "") << c.name;
      dump = after[c.written];
      after.erase(c.written);
    }
    std::map<std::string, std::string> unchanged = before;
    if (c.written != nullptr) unchanged.erase(c.written);
    EXPECT_EQ(after, unchanged) << c.name;
    // The first byte line holds the named file's first bytes.
    const std::string bytes = *c.dumped == '\0' ? std::string("STDIN") : files.at(c.dumped);
    std::string hex = "       1:";
    for (unsigned char b : bytes) {
      const char* digits = "0123456789ABCDEF";
      hex += std::string("  ") + digits[b >> 4] + digits[b & 15];
    }
    EXPECT_NE(dump.find(hex + "\r\n"), std::string::npos) << c.name << ": " << dump;
  }
}

// Case twins: the file spelled as typed is the one read or written; a typed
// spelling that no entry has takes the first twin in byte order, and a new
// file is still made in lower case.
TEST(CaseTwins, TheSpellingTypedIsTheFileUsed) {
  struct Case {
    std::vector<std::string> arguments;
    const char* input;   // the twin whose bytes the dump shows
    const char* output;  // the twin that receives the dump
  };
  const Case cases[] = {
      {{"data.bin", "out.txt", "/N:4"}, "data.bin", "out.txt"},
      {{"Data.bin", "Out.txt", "/N:4"}, "Data.bin", "Out.txt"},
      {{"data.bin", "Out.TXT", "/N:4"}, "data.bin", "Out.txt"},    // byte order
      {{"Data.bin", "data.bin", "/N:4"}, "Data.bin", "data.bin"},  // twins on one line
      {{"data.bin/N:4", "out.txt"}, "data.bin", "out.txt"},
      {{"./Data.bin", "./out.txt", "/N:4"}, "Data.bin", "out.txt"},  // host paths
      {{"data.bin", "New.TXT", "/N:4"}, "data.bin", "new.txt"},
  };
  for (const Case& c : cases) {
    test_support::TempDir folder;
    for (const char* name : {"Data.bin", "data.bin"}) test_support::WriteFile(folder.File(name), name);
    for (const char* name : {"Out.txt", "out.txt"}) test_support::WriteFile(folder.File(name), "untouched");
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    test_support::RunResult result = test_support::RunBytelens(c.arguments, options);
    const std::string what = c.arguments[0] + " " + c.arguments[1];
    EXPECT_EQ(result.exitStatus, 0) << what << ": " << result.standardError;
    const std::string dump = test_support::ReadFile(folder.File(c.output));
    const std::string bytes = std::string(c.input).substr(0, 4);
    std::string hex;
    for (unsigned char b : bytes) {
      const char* digits = "0123456789ABCDEF";
      hex += std::string("  ") + digits[b >> 4] + digits[b & 15];
    }
    EXPECT_NE(dump.find("       1:" + hex), std::string::npos) << what << ": " << dump;
    // Every other twin is left as it was.
    for (const char* name : {"Data.bin", "data.bin", "Out.txt", "out.txt"}) {
      if (std::string(name) == c.output) continue;
      const std::string before = name[0] == 'O' || name[0] == 'o' ? "untouched" : name;
      EXPECT_EQ(test_support::ReadFile(folder.File(name)), before) << what << ": " << name;
    }
  }
}

TEST_F(CommandLines, HeaderHoldsTheWholePathUnderADeepFolder) {
  std::string deep = folder.Path();
  while (deep.size() < 600) deep += "/a-folder-of-the-deep-tree";
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  test_support::WriteFile(deep + "/f.bin", kData);
  test_support::RunOptions options;
  options.workingDirectory = deep;
  test_support::RunResult result = test_support::RunBytelens({"f.bin", "/N:1"}, options);
  EXPECT_EQ(result.exitStatus, 0);
  std::string want = "C:";
  for (char c : deep) want += c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  want = "    Of file: " + want + "\\F.BIN\r\n";
  EXPECT_NE(result.standardOutput.find(want), std::string::npos) << result.standardOutput;
}

TEST_F(CommandLines, ControlCodesOfAFolderNameAreShownAsQuestionMarks) {
  // A folder name that would set a terminal's title: its DOS form in the
  // header holds no control code, wherever the dump goes.
  const std::string inside = folder.File("e\x1B]0;X\x07");
  ASSERT_TRUE(std::filesystem::create_directory(inside));
  test_support::WriteFile(inside + "/f.txt", kData);
  test_support::RunOptions options;
  options.workingDirectory = inside;
  const std::string header = "    Of file: " + folder.DosPath() + "E?]0;X?\\F.TXT\r\n";
  test_support::RunResult toStandardOutput = test_support::RunBytelens({"f.txt", "/N:1"}, options);
  EXPECT_EQ(toStandardOutput.exitStatus, 0);
  EXPECT_NE(toStandardOutput.standardOutput.find(header), std::string::npos)
      << toStandardOutput.standardOutput;
  test_support::RunResult toFile = test_support::RunBytelens({"f.txt", "dump.txt", "/N:1"}, options);
  EXPECT_EQ(toFile.exitStatus, 0);
  const std::string dump = test_support::ReadFile(inside + "/dump.txt");
  EXPECT_NE(dump.find(header), std::string::npos) << dump;
}

TEST_F(CommandLines, RunTimeErrorsOfTheOutputEndTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int number;
    const char* words;  // the line in words behind the report on the console
  };
  const bool haveFull = std::filesystem::exists("/dev/full");
  const Case cases[] = {
      {"disk full",
       {"data.bin", "C:\\dev\\full", "/N:99999"},
       101,
       "bytelens: write error on C:\\dev\\full: No space left on device\n"},
      {"output in a missing folder",
       {"data.bin", "missing\\out.txt"},
       3,
       "bytelens: cannot create missing\\out.txt: No such file or directory\n"},
      {"read-only output file",
       {"data.bin", "ro.txt"},
       5,
       "bytelens: cannot create ro.txt: read-only file\n"},
      {"folder as the output", {"data.bin", "C:\\tmp"}, 5, "bytelens: cannot create C:\\tmp: is a folder\n"},
      {"the working folder as the output", {"data.bin", "."}, 5, "bytelens: cannot create .: is a folder\n"},
      // The name as typed, its DEL shown as its glyph.
      {"a typed name with DEL in a missing folder",
       {"data.bin",
        "No\x7f"
        "Dir\\Out.txt"},
       3,
       "bytelens: cannot create No\u2302Dir\\Out.txt: No such file or directory\n"},
  };
  const std::map<std::string, std::string> before = Snapshot();
  for (const Case& c : cases) {
    if (c.number == 101 && !haveFull) continue;
    test_support::RunResult result = Run(c.arguments);
    std::smatch report;
    ASSERT_TRUE(std::regex_match(result.standardOutput, report, kRunTimeError))
        << c.name << ": " << result.standardOutput;
    EXPECT_EQ(std::stoi(report[1].str()), c.number) << c.name;
    EXPECT_EQ(result.exitStatus, c.number) << c.name;
    // The standard output is no terminal: the console shows the report too,
    // and the line in words behind it.
    EXPECT_EQ(result.standardError, result.standardOutput + c.words) << c.name;
    EXPECT_EQ(Snapshot(), before) << c.name;
  }
}

TEST_F(CommandLines, TextWrittenBeforeAFailedWriteStays) {
  // A dump far larger than the output buffer, into a file the host lets grow
  // only to a few blocks: the write that crosses the limit is short.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += static_cast<char>(i * 7);
  test_support::WriteFile(folder.File("big.bin"), big);
  test_support::RunResult full = Run({"big.bin", "/N:99999"});
  ASSERT_EQ(full.exitStatus, 0);

  // As a user's shell runs it: SIGXFSZ at its default, whatever this test
  // program inherited, so the limit would kill a program that keeps it.
  struct DefaultFileSizeSignal {
    DefaultFileSizeSignal() : previous(std::signal(SIGXFSZ, SIG_DFL)) {}
    ~DefaultFileSizeSignal() { std::signal(SIGXFSZ, previous); }
    void (*previous)(int);
  } atDefault;
  test_support::RunOptions options;
  options.workingDirectory = folder.Path();
  test_support::RunResult limited = test_support::Run(
      "/bin/sh", {"-c", "ulimit -f 8 && exec \"$0\" big.bin dump.txt /N:99999", BYTELENS_BINARY}, options);
  std::smatch report;
  ASSERT_TRUE(std::regex_match(limited.standardOutput, report, kRunTimeError))
      << "status " << limited.exitStatus << ": " << limited.standardOutput << limited.standardError;
  EXPECT_EQ(report[1].str(), "101");
  EXPECT_EQ(limited.exitStatus, 101);

  std::string kept = test_support::ReadFile(folder.File("dump.txt"));
  EXPECT_EQ(kept.size(), 8u * 512) << "the file holds what the limit let in";
  ASSERT_LT(kept.size(), full.standardOutput.size());
  // The header's first line has a fixed length; the rest is the same dump.
  std::size_t firstLine = full.standardOutput.find("\r\n") + 2;
  ASSERT_GT(kept.size(), firstLine);
  EXPECT_EQ(kept.substr(firstLine), full.standardOutput.substr(firstLine, kept.size() - firstLine));
}

}  // namespace
