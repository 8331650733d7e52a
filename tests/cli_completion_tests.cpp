// SPDX-License-Identifier: MIT
// The bash completion: sourced into a plain bash (no bash-completion
// package), called the way bash calls it, its COMPREPLY read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string kScript = BYTELENS_SOURCE_DIR "/completion/bytelens.bash";
const std::string kDefaultBreaks = " \t\n\"'@><=;|&(:";

std::string Bash() {
  std::string bash = test_support::FindOnPath("bash");
  return bash.empty() ? "/bin/bash" : bash;
}

// The words bash hands a completion function: split at blanks, and every
// other break character a word of its own.
std::vector<std::string> CompWords(const std::string& line, const std::string& breaks) {
  std::vector<std::string> words(1);
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!words.back().empty()) words.emplace_back();
    } else if (breaks.find(c) != std::string::npos) {
      if (!words.back().empty()) words.emplace_back();
      words.back() = std::string(1, c);
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  return words;
}

struct Completion {
  std::vector<std::string> replies;  // sorted
  std::string errors;
  int exitStatus;
};

// Completes the command line up to point (npos: its end) in folder.
Completion Complete(const std::string& folder, const std::string& line, std::size_t point = std::string::npos,
                    const std::string& breaks = kDefaultBreaks) {
  if (point == std::string::npos) point = line.size();
  std::vector<std::string> words = CompWords(line.substr(0, point), breaks);
  const std::string script =
      "source \"$1\" || exit 2\n"
      "COMP_WORDBREAKS=$2 COMP_LINE=$3 COMP_POINT=$4\n"
      "shift 4\n"
      "COMP_WORDS=(\"$@\") COMP_CWORD=$(($# - 1))\n"
      "_bytelens bytelens \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "((${#COMPREPLY[@]})) && printf '%s\\n' \"${COMPREPLY[@]}\"\n"
      "exit 0\n";
  std::vector<std::string> arguments = {"-c", script, "bash", kScript, breaks, line, std::to_string(point)};
  arguments.insert(arguments.end(), words.begin(), words.end());
  test_support::RunOptions options;
  options.workingDirectory = folder;
  test_support::RunResult result = test_support::Run(Bash(), arguments, options);
  Completion completion{test_support::SplitLines(result.standardOutput, "\n"), result.standardError,
                        result.exitStatus};
  std::sort(completion.replies.begin(), completion.replies.end());
  return completion;
}

class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.File("sub/deep"));
    test_support::WriteFile(folder_.File("sub/x.bin"), "x");
    test_support::WriteFile(folder_.File("data.bin"), "data");
    test_support::WriteFile(folder_.File("a:b.txt"), "colon");
  }
  test_support::TempDir folder_;
};

using Replies = std::vector<std::string>;

TEST_F(BashCompletion, OffersExactlyTheseReplies) {
  struct Case {
    const char* line;
    Replies want;  // sorted
  };
  const Case cases[] = {
      // Option names, in any case, glued to a file name or another option.
      {"bytelens data.bin/n", {"data.bin/NUMBER:"}},
      {"bytelens data.bin/Sk", {"data.bin/SKIP:"}},
      {"bytelens data.bin/",
       {"data.bin/CHARS:", "data.bin/FORMAT:", "data.bin/NUMBER:", "data.bin/SKIP:", "data.bin/TEST:"}},
      {"bytelens data.bin/x", {}},
      {"bytelens data.bin/numberx", {}},
      // ':' is a word break: readline replaces only what follows the last.
      {"bytelens /N:20/f", {"20/FORMAT:"}},
      // Values behind any prefix of CHARS, FORMAT and TEST.
      {"bytelens /F:", {"DEC", "HEX", "OCT"}},
      {"bytelens /f:h", {"HEX"}},
      {"bytelens /Form:o", {"OCT"}},
      {"bytelens /FORMAT:De", {"DEC"}},
      {"bytelens /CHARS:", {"OFF", "ON"}},
      {"bytelens /C:OF", {"OFF"}},
      {"bytelens /t:", {"OFF", "ON"}},
      {"bytelens /N:20/T:O", {"OFF", "ON"}},
      // Several offers keep the typed letters: readline keeps only their
      // common part, which must not lose the typed lower-case o.
      {"bytelens /c:o", {"off", "on"}},
      {"bytelens data.bin/c:", {"OFF", "ON"}},
      // Behind a quote still open readline replaces all that follows it.
      {"bytelens '/F:d", {"/F:DEC"}},
      {"bytelens \"/f:h", {"/f:HEX"}},
      // An escaped ':' breaks no word.
      {"bytelens /F\\:o", {"/F:OCT"}},
      // No values to offer.
      {"bytelens /N:", {}},
      {"bytelens /S:1", {}},
      {"bytelens /t:x", {}},
      {"bytelens /FORMATS:", {}},
      // File and folder names; readline ends a folder with '/' itself.
      {"bytelens su", {"sub"}},
      {"bytelens sub/", {"sub/deep", "sub/x.bin"}},
      {"bytelens sub/x", {"sub/x.bin"}},
      {"bytelens 'su", {"sub"}},
      {"bytelens \"sub/x", {"sub/x.bin"}},
      // a:b.txt typed as it is names drive A:; with ':' a word break
      // readline keeps "a:" and cannot put the ./ in front of it (without
      // it, the word is replaced: FollowsTheCursorAndTheWordBreaks).
      {"bytelens a:", {}},
      {"bytelens a", {"./a:b.txt"}},
      {"bytelens data.bin ", {"./a:b.txt", "data.bin", "sub"}},
      // Escapes and quotes are part of the word, not its end.
      {"bytelens s\\ub/x", {"sub/x.bin"}},
      {"bytelens s'ub'/x", {"sub/x.bin"}},
      {"bytelens \"sub\"/", {"sub/deep", "sub/x.bin"}},
      {"bytelens /N:15 d", {"data.bin"}},
      // Behind a folder's '/' only its entries: no options.
      {"bytelens sub/n", {}},
      {"bytelens sub/deep/", {}},
      {"bytelens /dev/nul", {"/dev/null"}},
  };
  for (const Case& c : cases) {
    Completion got = Complete(folder_.Path(), c.line);
    EXPECT_EQ(got.replies, c.want) << c.line;
    EXPECT_EQ(got.errors, "") << c.line;
    EXPECT_EQ(got.exitStatus, 0) << c.line;
  }
}

// A word that begins with '/' is an option and a host path at once.
TEST_F(BashCompletion, OffersOptionsAndHostPathsFromTheRoot) {
  struct Case {
    const char* line;
    Replies among;     // all of these
    Replies notAmong;  // none of these
  };
  const Case cases[] = {
      {"bytelens /", {"/CHARS:", "/FORMAT:", "/NUMBER:", "/SKIP:", "/TEST:", "/etc/", "/tmp/"}, {}},
      {"bytelens /et", {"/etc/"}, {"/etc"}},
      // /tmp is a match too: the offered option keeps the typed case.
      {"bytelens /t", {"/test:", "/tmp/"}, {"/TEST:"}},
      {"bytelens /etc/host", {"/etc/hostname"}, {"/etc/NUMBER:"}},
  };
  for (const Case& c : cases) {
    Completion got = Complete(folder_.Path(), c.line);
    for (const std::string& reply : c.among)
      EXPECT_NE(std::find(got.replies.begin(), got.replies.end(), reply), got.replies.end())
          << c.line << ": no " << reply;
    for (const std::string& reply : c.notAmong)
      EXPECT_EQ(std::find(got.replies.begin(), got.replies.end(), reply), got.replies.end())
          << c.line << ": " << reply;
    EXPECT_EQ(got.errors, "") << c.line;
  }

  // A single offer is taken whole: in upper case, whatever case was typed.
  for (const char* line : {"bytelens /n", "bytelens /Nu", "bytelens /fo"}) {
    std::string letters = std::string(line).substr(10);
    bool rootMatches = false;
    for (const auto& entry : std::filesystem::directory_iterator("/")) {
      std::string name = entry.path().filename().string();
      rootMatches |= name.compare(0, letters.size(), letters) == 0;
    }
    if (rootMatches) continue;  // the root has a match of its own
    Completion got = Complete(folder_.Path(), line);
    ASSERT_EQ(got.replies.size(), 1u) << line;
    EXPECT_EQ(got.replies[0][0], '/') << line;
    EXPECT_EQ(got.replies[0].back(), ':') << line;
    for (char c : got.replies[0].substr(1, got.replies[0].size() - 2))
      EXPECT_TRUE(c >= 'A' && c <= 'Z') << line << ": " << got.replies[0];
  }
}

TEST_F(BashCompletion, FollowsTheCursorAndTheWordBreaks) {
  // Completed in the middle of the line: only the text before the cursor.
  const std::string line = "bytelens data.bin/f /N:20";
  Completion middle = Complete(folder_.Path(), line, line.find(' ', 9));
  EXPECT_EQ(middle.replies, Replies{"data.bin/FORMAT:"});

  // Without ':' among the word breaks the whole word is replaced.
  Completion whole = Complete(folder_.Path(), "bytelens /f:h", std::string::npos, " \t\n\"'><=;|&(");
  EXPECT_EQ(whole.replies, Replies{"/f:HEX"});
  Completion glued = Complete(folder_.Path(), "bytelens /N:20/f", std::string::npos, " \t\n");
  EXPECT_EQ(glued.replies, Replies{"/N:20/FORMAT:"});
  // So a: completes to the file itself, behind ./.
  Completion drive = Complete(folder_.Path(), "bytelens a:", std::string::npos, " \t\n\"'><=;|&(");
  EXPECT_EQ(drive.replies, Replies{"./a:b.txt"});
}

// Names are offered as the program takes them: one with a blank or another
// code up to 32 is one name (quoted for the shell by readline, or inside the
// quote still open: '...', "..." or $'...'); a ':' would be a drive, a '\\'
// a folder, a leading '-' an option or the standard stream, so those are
// offered behind ./, which names the file itself. A name with a line feed
// cannot come through compgen's lines and is left out.
TEST(BashCompletionNames, OffersNamesAsTheProgramTakesThem) {
  test_support::TempDir folder;
  std::filesystem::create_directories(folder.File("sp dir"));
  std::filesystem::create_directories(folder.File("dir"));
  for (const char* name : {"sp dir/other.bin", "dir/other.bin", "a:b", "b\\c", "--help", "--version", "-C",
                           "with space.bin", "wi.bin", "tab\tname", "bell\a.bin", "new\nline"})
    test_support::WriteFile(folder.File(name), "x");
  struct Case {
    const char* line;
    Replies want;  // sorted
  };
  const Case cases[] = {
      {"bytelens sp\\ dir/", {"sp dir/other.bin"}},
      {"bytelens 'sp dir/", {"sp dir/other.bin"}},
      {"bytelens \"sp dir/o", {"sp dir/other.bin"}},
      {"bytelens sp", {"sp dir"}},
      {"bytelens w", {"wi.bin", "with space.bin"}},
      {"bytelens with\\ ", {"with space.bin"}},
      {"bytelens t", {"tab\tname"}},
      {"bytelens be", {"bell\a.bin"}},
      {"bytelens ne", {}},
      {"bytelens a", {"./a:b"}},
      {"bytelens b", {"./b\\c", "bell\a.bin"}},
      {"bytelens -", {"./--help", "./--version", "./-C"}},
      {"bytelens --", {"./--help", "./--version"}},
      {"bytelens --h", {"./--help"}},
      {"bytelens -C", {"./-C"}},
      {"bytelens ./",
       {"./--help", "./--version", "./-C", "./a:b", "./b\\c", "./bell\a.bin", "./dir", "./sp dir",
        "./tab\tname", "./wi.bin", "./with space.bin"}},
      {"bytelens d", {"dir"}},
      {"bytelens dir/", {"dir/other.bin"}},
      // $'...' is read as bash reads it: its escapes taken out.
      {"bytelens $'wi", {"wi.bin", "with space.bin"}},
      {"bytelens $'with\\x20s", {"with space.bin"}},
      {"bytelens $'tab\\tn", {"tab\tname"}},
      {"bytelens $'sp\\040dir/", {"sp dir/other.bin"}},
      {"bytelens $'\\x2d-h", {"./--help"}},
  };
  for (const Case& c : cases) {
    Completion got = Complete(folder.Path(), c.line);
    EXPECT_EQ(got.replies, c.want) << c.line;
    EXPECT_EQ(got.errors, "") << c.line;
    EXPECT_EQ(got.exitStatus, 0) << c.line;
  }
}

// The same in an interactive bash (tmux): Tab, then a mark key, and the line
// as readline left it, with the quoting it added.
TEST(BashCompletionNames, ReadlineKeepsTheWordInARealShell) {
  std::string tmux = test_support::FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  test_support::TempDir home;
  test_support::TempDir folder;
  std::filesystem::create_directories(folder.File("sp dir"));
  std::filesystem::create_directories(folder.File("dir"));
  for (const char* name : {"sp dir/other.bin", "dir/other.bin", "a:b.txt", "b\\c.bin", "--help", "-C",
                           "with space.bin", "wi.bin"})
    test_support::WriteFile(folder.File(name), "x");
  test_support::WriteFile(home.File("home.bin"), "x");
  test_support::WriteFile(home.File("rc"),
                          "PS1='$ '\ncd '" + folder.Path() + "'\nsource '" + kScript + "'\n");
  test_support::TmuxSession session(tmux, home, "completion");
  test_support::RunResult started =
      session.Run({"new-session", "-d", "-s", "completion", "-x", "120", "-y", "25",
                   Bash() + " --noprofile --rcfile " + home.File("rc") + " -i"});
  ASSERT_EQ(started.exitStatus, 0) << started.standardError;
  // The line behind the last prompt.
  auto line = [&] {
    std::vector<std::string> rows = session.Screen();
    // The pane is captured without the blanks that end a row.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
      if (row->rfind("$", 0) == 0) return row->size() > 2 ? row->substr(2) : std::string();
    return std::string();
  };
  ASSERT_TRUE(test_support::Eventually([&] {
    std::vector<std::string> rows = session.Screen();
    return std::find(rows.begin(), rows.end(), "$") != rows.end();
  })) << test_support::Shown(session.Run({"capture-pane", "-p", "-t", "completion"}).standardOutput);
  struct Case {
    const char* typed;
    const char* want;  // the line after Tab
  };
  const Case cases[] = {
      {"bytelens sp\\ dir/", "bytelens sp\\ dir/other.bin "},
      {"bytelens sp", "bytelens sp\\ dir/"},
      {"bytelens wi.", "bytelens wi.bin "},
      {"bytelens with", "bytelens with\\ space.bin "},
      {"bytelens 'with", "bytelens 'with space.bin' "},
      {"bytelens -C", "bytelens ./-C "},
      {"bytelens a", "bytelens ./a\\:b.txt "},
      {"bytelens b", "bytelens ./b\\\\c.bin "},
      {"bytelens --h", "bytelens ./--help "},
      {"bytelens '/F:d", "bytelens '/F:DEC' "},
      {"bytelens \"di", "bytelens \"dir/"},
      {"bytelens x.bin /n", "bytelens x.bin /NUMBER:"},
      {"bytelens ~/ho", "bytelens ~/home.bin "},
  };
  for (const Case& c : cases) {
    session.Run({"send-keys", "-t", "completion", "-l", c.typed});
    session.Run({"send-keys", "-t", "completion", "Tab"});
    session.Run({"send-keys", "-t", "completion", "-l", "#"});
    std::string got;
    EXPECT_TRUE(test_support::Eventually([&] {
      got = line();
      return !got.empty() && got.back() == '#';
    })) << c.typed
        << ": " << got;
    EXPECT_EQ(got, std::string(c.want) + "#") << c.typed;
    session.Run({"send-keys", "-t", "completion", "C-c"});
    ASSERT_TRUE(test_support::Eventually([&] { return line().empty(); })) << c.typed;
  }
}

TEST(BashCompletionFile, RegistersTheFunctionForTheCommand) {
  test_support::RunResult result =
      test_support::Run(Bash(), {"-c", "source \"$1\" && complete -p bytelens", "bash", kScript});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardOutput, "complete -F _bytelens bytelens\n");
}

}  // namespace
