// SPDX-License-Identifier: MIT
// The command-line words: joined by blanks, split at codes 0 to 32.
#include "platform/process/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (int n = 1; n <= platform::CommandWordCount(); ++n) words.emplace_back(platform::CommandWord(n));
  return words;
}

TEST(CommandLine, TailSplitsAtCodesUpToBlank) {
  struct Case {
    std::string tail;
    std::vector<std::string> want;
  };
  const std::string longWord(300, 'w');
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"IN.BIN", {"IN.BIN"}},
      {"  in.bin   out.txt  ", {"in.bin", "out.txt"}},
      {"\tin\t/N:3\t", {"in", "/N:3"}},
      {std::string("a\0b\x01"
                   "c\x1F"
                   "d\x20"
                   "e",
                   9),
       {"a", "b", "c", "d", "e"}},
      {"x\x7F\x80\xFF", {"x\x7F\x80\xFF"}},  // codes above 32 are word characters
      {"/F:dec/N:30", {"/F:dec/N:30"}},
      {longWord + " z", {longWord, "z"}},  // never cut: the parser reports it
  };
  for (const Case& c : cases) {
    platform::UseCommandLine(c.tail);
    EXPECT_EQ(Words(), c.want) << "tail: " << c.tail;
  }
}

TEST(CommandLine, ArgumentsAreJoinedThenSplitAgain) {
  char program[] = "bytelens";
  char quoted[] = "in file.bin";
  char empty[] = "";
  char option[] = "\t/N:3";
  char options[] = "/C /T:off";
  char* arguments[] = {program, quoted, empty, option, options, nullptr};
  platform::SetCommandLine(5, arguments);
  // A quoted name with a blank stays one name; options only are split.
  EXPECT_EQ(Words(), (std::vector<std::string>{"in file.bin", "/N:3", "/C", "/T:off"}));
  EXPECT_EQ(platform::CommandWord(0), "");
  EXPECT_EQ(platform::CommandWord(5), "");

  char* none[] = {program, nullptr};
  platform::SetCommandLine(1, none);
  EXPECT_EQ(platform::CommandWordCount(), 0);
}

}  // namespace
