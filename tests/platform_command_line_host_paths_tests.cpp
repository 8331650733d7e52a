// SPDX-License-Identifier: MIT
// Host paths on the command line: which arguments reach the words as DOS
// names, which stay as typed, and the arguments kept as the host gave them.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process/command_line.h"
#include "test_support.h"

namespace {

std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (int n = 1; n <= platform::CommandWordCount(); ++n) words.emplace_back(platform::CommandWord(n));
  return words;
}

void SetArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  char program[] = "bytelens";
  argv.push_back(program);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  platform::SetCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
}

// A host path written the DOS way, as the conversion must give it: as long
// as the host path, each '/' a '\\' (a leading one too), a '\\' in a host
// name '?'.
std::string Dos(std::string hostPath) {
  for (char& c : hostPath) c = c == '/' ? '\\' : c == '\\' ? '?' : c;
  return hostPath;
}

// A tree of every file type the rules tell apart, as the working directory.
class HostPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(tree_.File("sub/deep"));
    std::filesystem::create_directories(tree_.File("docs"));
    std::filesystem::create_directories(tree_.File("sub dir"));
    test_support::WriteFile(tree_.File("data.bin"), "data");
    test_support::WriteFile(tree_.File("sub/x.bin"), "x");
    test_support::WriteFile(tree_.File("sub/a:b.bin"), "colon");
    test_support::WriteFile(tree_.File("sub dir/y.bin"), "y");
    test_support::WriteFile(tree_.File("--help"), "a file");
    // Neither is ever opened: a FIFO without a writer would hang an open,
    // a file without permissions would refuse it.
    ASSERT_EQ(mkfifo(tree_.File("sub/fifo").c_str(), 0600), 0);
    test_support::WriteFile(tree_.File("sub/locked.bin"), "locked");
    ASSERT_EQ(chmod(tree_.File("sub/locked.bin").c_str(), 0), 0);
    std::filesystem::create_symlink("../data.bin", tree_.File("sub/link.bin"));
    saved_ = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_.c_str()), 0); }

  test_support::TempDir tree_;
  std::string saved_;
};

TEST_F(HostPaths, ArgumentsGiveTheirWords) {
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    std::vector<std::string> words;
  };
  const std::string root = tree_.Path();
  const std::string base = std::filesystem::path(root).filename().string();
  const Case cases[] = {
      // (a) the whole argument names an existing file that is no folder
      {"a file in a folder", {"sub/x.bin"}, {"sub\\x.bin"}},
      {"from the current folder", {"./sub/x.bin"}, {".\\sub\\x.bin"}},
      {"from the folder above", {"../" + base + "/data.bin"}, {"..\\" + base + "\\data.bin"}},
      {"an absolute path", {root + "/sub/x.bin"}, {Dos(root + "/sub/x.bin")}},
      {"a device", {"/dev/null"}, {"\\dev\\null"}},
      {"a FIFO, by its type alone", {"./sub/fifo"}, {".\\sub\\fifo"}},
      {"a file that may not be read", {"sub/locked.bin"}, {"sub\\locked.bin"}},
      {"a link to a file", {"sub/link.bin"}, {"sub\\link.bin"}},
      {"an existing name may hold ':'", {"sub/a:b.bin"}, {"sub\\a:b.bin"}},
      {"a file named like an option", {"./--help"}, {".\\--help"}},
      {"each argument on its own", {"sub/x.bin", "/N:15"}, {"sub\\x.bin", "/N:15"}},
      {"two absolute paths",
       {root + "/data.bin", root + "/docs/out.txt"},
       {Dos(root + "/data.bin"), Dos(root + "/docs/out.txt")}},
      // (b) the part before a later '/' names a file: the rest stays options
      {"options glued to a host path", {"sub/x.bin/N:15"}, {"sub\\x.bin/N:15"}},
      {"several glued options", {"sub/x.bin/N:20/S:5"}, {"sub\\x.bin/N:20/S:5"}},
      {"options glued to an absolute path", {"/dev/null/N:1"}, {"\\dev\\null/N:1"}},
      {"options glued to a name in the folder", {"data.bin/N:20"}, {"data.bin/N:20"}},
      // (c) a new name in an existing folder
      {"a new file", {"docs/out.txt"}, {"docs\\out.txt"}},
      {"a new file two folders down", {"sub/deep/new.txt"}, {"sub\\deep\\new.txt"}},
      {"a new file from the root", {root + "/new.txt"}, {Dos(root + "/new.txt")}},
      {"a missing input in a folder", {"sub/nothere.bin"}, {"sub\\nothere.bin"}},
      {"a folder", {"sub/deep"}, {"sub\\deep"}},
      {"a name without ':' is a name", {"docs/C"}, {"docs\\C"}},
      // a new name of rule (c): the file services reach sub/X.BIN, not sub/x.bin
      {"a file name in another case", {"sub/X.BIN"}, {"sub\\X.BIN"}},
      // options stay options
      {"an option", {"/N:20"}, {"/N:20"}},
      {"a switch", {"/C"}, {"/C"}},
      {"options glued to each other", {"/F:HEX/N:30"}, {"/F:HEX/N:30"}},
      {"an option glued to a folder", {"docs/N:20"}, {"docs/N:20"}},
      {"a lone slash", {"/"}, {"/"}},
      {"a folder with its closing '/'", {"sub/"}, {"sub/"}},
      {"a new name behind the root's '/'", {"/new.txt"}, {"/new.txt"}},
      {"a ':' in the new name", {"docs/new:txt"}, {"docs/new:txt"}},
      {"no '/' at all", {"data.bin"}, {"data.bin"}},
      // out of reach, as on DOS
      {"a missing folder", {"nothere/x.bin"}, {"nothere/x.bin"}},
      {"the folder spelled in another case", {"SUB/x.bin"}, {"SUB/x.bin"}},
      // one argument, one name: blanks and other codes 0..32 stay in it,
      // and the host-path rules see it whole
      {"a blank in a host path", {"sub dir/y.bin"}, {"sub dir\\y.bin"}},
      {"a new file in a folder with a blank", {"sub dir/new 1.txt"}, {"sub dir\\new 1.txt"}},
      {"options glued behind a name with a blank", {"sub dir/y.bin/N:20"}, {"sub dir\\y.bin/N:20"}},
      {"a tab between a path and an option", {"sub/x.bin\t/N:1"}, {"sub/x.bin\t/N:1"}},
      {"a DOS name with a blank", {"my notes.txt"}, {"my notes.txt"}},
      {"a DOS path with a blank", {"C:\\tmp\\my dump.txt"}, {"C:\\tmp\\my dump.txt"}},
      {"a newline inside a name", {"a\nb"}, {"a\nb"}},
      {"leading and trailing blanks stay", {" x "}, {" x "}},
      {"a name then options in one argument", {"data.bin /N:15"}, {"data.bin /N:15"}},
      // split only when every word begins with '/'
      {"options only, with blanks", {"/N:30 /S:5"}, {"/N:30", "/S:5"}},
      {"options only, with a tab and a newline", {"\t/N:30\n/C "}, {"/N:30", "/C"}},
      {"nothing but blanks", {" \t "}, {}},
      // Linux habits: "--" dropped once, "-" kept as the standard stream's word
      {"the first -- is dropped", {"--", "-C"}, {"-C"}},
      {"a second -- is a name", {"--", "--"}, {"--"}},
      {"- is a word", {"-", "/N:3"}, {"-", "/N:3"}},
  };
  for (const Case& c : cases) {
    SetArguments(c.arguments);
    EXPECT_EQ(Words(), c.words) << c.why;
    // The arguments themselves are kept as typed.
    ASSERT_EQ(platform::CommandArgumentCount(), static_cast<int>(c.arguments.size())) << c.why;
    for (std::size_t i = 0; i < c.arguments.size(); ++i)
      EXPECT_EQ(platform::CommandArgument(static_cast<int>(i) + 1), c.arguments[i]) << c.why;
  }
}

TEST_F(HostPaths, ArgumentsAreKeptApartFromTheWords) {
  SetArguments({"sub/x.bin/N:15", "", "/F:dec"});
  EXPECT_EQ(Words(), (std::vector<std::string>{"sub\\x.bin/N:15", "/F:dec"}));
  EXPECT_EQ(platform::CommandArgumentCount(), 3);
  EXPECT_EQ(platform::CommandArgument(2), "");
  EXPECT_EQ(platform::CommandArgument(0), "");
  EXPECT_EQ(platform::CommandArgument(4), "");

  // A tail set for a test has words only.
  platform::UseCommandLine("sub/x.bin");
  EXPECT_EQ(Words(), (std::vector<std::string>{"sub/x.bin"}));
  EXPECT_EQ(platform::CommandArgumentCount(), 0);
  EXPECT_EQ(platform::CommandArgument(1), "");
}

// Each word knows the argument it came from and the host path its first
// characters were converted from, so the name it gives is that host path.
TEST_F(HostPaths, WordsKnowTheirArgumentsAndHostPaths) {
  test_support::WriteFile(tree_.File("a\\b"), "backslash");
  SetArguments({"sub/x.bin/N:15", "", "/C /T", "./a\\b", "docs/out.txt", "/N:1"});
  EXPECT_EQ(Words(),
            (std::vector<std::string>{"sub\\x.bin/N:15", "/C", "/T", ".\\a?b", "docs\\out.txt", "/N:1"}));
  const int wantArgument[] = {1, 3, 3, 4, 5, 6};
  const char* wantHostPath[] = {"sub/x.bin", "", "", "./a\\b", "docs/out.txt", ""};
  for (int n = 1; n <= 6; ++n) {
    EXPECT_EQ(platform::CommandWordArgument(n), wantArgument[n - 1]) << n;
    EXPECT_EQ(platform::CommandWordHostPath(n), wantHostPath[n - 1]) << n;
  }
  EXPECT_EQ(platform::CommandWordArgument(0), 0);
  EXPECT_EQ(platform::CommandWordArgument(7), 0);
  EXPECT_EQ(platform::CommandWordHostPath(7), "");

  // A tail set for a test has no arguments.
  platform::UseCommandLine("sub\\x.bin");
  EXPECT_EQ(platform::CommandWordArgument(1), 0);
  EXPECT_EQ(platform::CommandWordHostPath(1), "");
}

// "-" is the standard stream wherever it stands; an argument beginning with
// '-' is refused only before the first "--".
TEST_F(HostPaths, LinuxHabitsAreKnownByTheirArguments) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<bool> standardStream;  // for each word
    int refused;
    std::vector<std::string> typed;  // each word as typed
  };
  const Case cases[] = {
      {{"-"}, {true}, 0, {"-"}},
      {{"x.bin", "-"}, {false, true}, 0, {"x.bin", "-"}},
      {{"--", "-"}, {true}, 0, {"-"}},
      {{"x.bin", "-C"}, {false, false}, 2, {"x.bin", "-C"}},
      {{"-/N:30"}, {false}, 1, {"-/N:30"}},
      {{"--length=30", "-h"}, {false, false}, 1, {"--length=30", "-h"}},
      {{"--", "-C"}, {false}, 0, {"-C"}},
      {{"-C", "--", "-h"}, {false, false}, 1, {"-C", "-h"}},
      {{"./-C"}, {false}, 0, {"./-C"}},
      // The word holds the converted path; as typed it is the host's.
      {{"sub/x.bin/N:1"}, {false}, 0, {"sub/x.bin/N:1"}},
  };
  for (const Case& c : cases) {
    SetArguments(c.arguments);
    std::string line = c.arguments[0];
    ASSERT_EQ(platform::CommandWordCount(), static_cast<int>(c.standardStream.size())) << line;
    for (int n = 1; n <= platform::CommandWordCount(); ++n) {
      EXPECT_EQ(platform::CommandWordIsStandardStream(n), c.standardStream[n - 1]) << line << " " << n;
      EXPECT_EQ(platform::CommandWordAsTyped(n), c.typed[n - 1]) << line << " " << n;
    }
    EXPECT_EQ(platform::CommandRefusedArgument(), c.refused) << line;
  }
}

// The DOS form is as long as the host path: an absolute path of 255
// characters is a word of 255, which a name holds.
TEST_F(HostPaths, TheDosFormIsAsLongAsTheHostPath) {
  std::string path = tree_.File("");
  path += std::string(255 - path.size(), 'n');
  test_support::WriteFile(path, "longest");
  SetArguments({path});
  ASSERT_EQ(platform::CommandWordCount(), 1);
  EXPECT_EQ(platform::CommandWord(1).size(), 255u);
  EXPECT_EQ(platform::CommandWord(1), Dos(path));
  EXPECT_EQ(platform::CommandWord(1).front(), '\\');
}

}  // namespace
