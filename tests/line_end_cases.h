// SPDX-License-Identifier: MIT
// The line ends of text files, as one table for every layer that reads them:
// the platform's text reader and the help file's loader take the same bytes
// to the same lines (of at most 80 characters).
#pragma once

#include <string>
#include <vector>

namespace test_support {

// Supplies byte sequences together with the lines a reader must deliver for them, so that tests of
// different readers can loop over the same expectations. In the table a CR ends a line and takes
// one directly following LF with it, a LF elsewhere is an ordinary character, and byte 26 ends the
// text at once. Characters past the 80th are dropped up to the next line end.
struct LineEndCase {
  const char* name;
  std::string bytes;
  // An empty vector means no line at all, {""} means one empty line: no bytes give the first,
  // "\r\n" the second.
  std::vector<std::string> lines;
};

// With 511 characters in front, the CR sits at offset 511 and the LF at 512, so a reader that
// fills 512 bytes at a time meets the pair split. Literals break after \x1A where a hex digit
// follows, which the escape would otherwise swallow.
inline std::vector<LineEndCase> LineEndCases() {
  const std::string eighty(80, 'x');
  // The two short words and their LFs take 8 characters, so the 80 expected ones end with 72 of
  // the 90 y.
  const std::string lineFeeds = "one\ntwo\n" + std::string(90, 'y') + "\n";
  return {
      {"empty file", "", {}},
      {"last line without line end", "abc", {"abc"}},
      {"no line end behind the last line", "one\r\ntwo", {"one", "two"}},
      {"line end at the very end", "abc\r\n", {"abc"}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"one empty line", "\r\n", {""}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"CR alone ends a line", "a\rb", {"a", "b"}},
      {"CR alone behind every line", "one\rtwo\r", {"one", "two"}},
      {"CR CR LF: an empty line between, one LF belongs to the line end", "a\r\r\nb", {"a", "", "b"}},
      {"a second LF starts the next line", "a\r\n\nb", {"a", "\nb"}},
      {"LF alone is a character", "a\nb\r\n", {"a\nb"}},
      {"LF alone ends no line: first 80 characters", lineFeeds, {lineFeeds.substr(0, 80)}},
      {"LF-only file is one line",
       std::string(50, 'x') + "\n" + std::string(50, 'y') + "\n",
       {std::string(50, 'x') + "\n" + std::string(29, 'y')}},
      {"character 26 first",
       "\x1A"
       "abc\r\n",
       {}},
      {"character 26 first, before a line",
       "\x1A"
       "one\r\n",
       {}},
      {"character 26 ends the text", "a\x1A\r\nb", {"a"}},
      {"character 26 inside a line", "one\x1Atwo\r\nthree", {"one"}},
      {"character 26 after a line end",
       "a\r\n\x1A"
       "b",
       {"a"}},
      {"character 26 after a line end, before a line",
       "one\r\n\x1A"
       "two\r\n",
       {"one"}},
      {"80 characters", eighty + "\r\nnext", {eighty, "next"}},
      {"81 characters: the 81st is dropped", eighty + "z\r\nnext", {eighty, "next"}},
      {"80 characters, then a line of one", std::string(80, 'a') + "\r\nb", {std::string(80, 'a'), "b"}},
      {"81 characters, then a line of one", std::string(80, 'a') + "c\r\nb", {std::string(80, 'a'), "b"}},
      {"long line with character 26 behind 80",
       eighty + "zz\x1A"
                "next",
       {eighty}},
      {"byte values kept", "\x02hi\x02\t\xE9\r\n", {"\x02hi\x02\t\xE9"}},
      {"line end across the buffer's edge", std::string(511, 'x') + "\r\nb", {eighty, "b"}},
      {"26 across the buffer's edge",
       std::string(511, 'x') + "\r\n" + std::string(600, 'z') + "\x1A",
       {eighty, std::string(80, 'z')}},
  };
}

}  // namespace test_support
