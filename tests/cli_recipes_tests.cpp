// SPDX-License-Identifier: MIT
// The manual page's recipes for pipelines: every command of its PIPELINES
// section is run as it stands, by a shell that finds bytelens on PATH, and
// what it gives is checked against the dump the program writes itself.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using test_support::RunResult;
using test_support::TempDir;

// The text of a manual page line as man shows it: the escapes the page's
// examples use.
std::string Unescaped(const std::string& raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      text += raw[i];
    } else if (raw.compare(i, 4, "\\(aq") == 0) {
      text += '\'';
      i += 3;
    } else {
      char escape = raw[++i];
      if (escape == '-') text += '-';
      if (escape == 'e') text += '\\';
      // \& stands for nothing.
    }
  }
  return text;
}

// The commands of the page's PIPELINES section, one example block each.
std::vector<std::string> PageRecipes() {
  std::vector<std::string> lines =
      test_support::SplitLines(test_support::ReadFile(BYTELENS_SOURCE_DIR "/docs/bytelens.1"), "\n");
  std::vector<std::string> recipes;
  bool inSection = false;
  bool inExample = false;
  for (const std::string& line : lines) {
    if (line.starts_with(".SH ")) inSection = line == ".SH PIPELINES";
    if (!inSection) continue;
    if (line == ".EX") {
      inExample = true;
      recipes.emplace_back();
    } else if (line == ".EE") {
      inExample = false;
    } else if (inExample) {
      recipes.back() += Unescaped(line) + "\n";
    }
  }
  return recipes;
}

std::string AfterLine(const std::string& text, std::size_t count, const std::string& lineEnd) {
  std::size_t at = 0;
  for (std::size_t line = 0; line < count && at != std::string::npos; ++line) {
    at = text.find(lineEnd, at);
    if (at != std::string::npos) at += lineEnd.size();
  }
  return at == std::string::npos ? std::string() : text.substr(at);
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// 45 zero bytes (a line and a held-back run), the code page 437 box
// corners and bar, text, and the word MAGIC at offset 1000 of 1200 bytes.
std::string Sample() {
  std::string bytes(45, '\0');
  bytes += "\xC9\xCD\xBB box top";
  while (bytes.size() < 1000) bytes += static_cast<char>('a' + bytes.size() % 26);
  bytes += "MAGIC";
  while (bytes.size() < 1200) bytes += static_cast<char>('0' + bytes.size() % 10);
  return bytes;
}

// What a recipe was run on, and how the program dumps it by itself.
struct Folder {
  TempDir dir;
  TempDir bin;

  // The program's own dump of a command line, behind its first line (the
  // time of the run).
  std::string Dump(const std::vector<std::string>& arguments) const {
    test_support::RunOptions options;
    options.workingDirectory = dir.Path();
    RunResult result = test_support::RunBytelens(arguments, options);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    return result.standardOutput;
  }
};

struct Recipe {
  const char* what;
  const char* file;  // the input's name
  std::string data;
  std::int64_t at;      // where data lies in the file, behind a hole
  std::string command;  // the page's block
  std::function<void(const Folder&, const RunResult&)> check;
};

TEST(PipelineRecipes, EachRecipeOfThePageWorks) {
  const std::string sample = Sample();
  // readelf needs an ELF file: the program itself, as prog.
  const std::string prog = test_support::ReadFile(test_support::BytelensBinary());
  // The names of C9 CD BB: their glyphs, as a PC screen shows them.
  const std::string highByte = "\xE2\x95\x94   \xE2\x95\x90   \xE2\x95\x97";

  const Recipe recipes[] = {
      {"LF line ends", "data.bin", sample, 0, "bytelens data.bin | tr -d '\\r'\n",
       [](const Folder& folder, const RunResult& run) {
         EXPECT_EQ(run.standardOutput.find('\r'), std::string::npos);
         EXPECT_EQ(AfterLine(run.standardOutput, 1, "\n"),
                   WithoutCarriageReturns(AfterLine(folder.Dump({"data.bin"}), 1, "\r\n")));
       }},
      {"without the header", "data.bin", sample, 0, "bytelens data.bin | tail -n +3\n",
       [](const Folder& folder, const RunResult& run) {
         EXPECT_EQ(run.standardOutput, AfterLine(folder.Dump({"data.bin"}), 2, "\r\n"));
         EXPECT_TRUE(run.standardOutput.starts_with("       1:  00")) << run.standardOutput;
       }},
      {"without the name lines", "data.bin", sample, 0, "bytelens data.bin /C:OFF\n",
       [](const Folder&, const RunResult& run) {
         static const std::regex values(" +[0-9]+:( +[0-9A-F]{2})+| - Above line repeated - | --- EOF --- ");
         std::vector<std::string> lines =
             test_support::SplitLines(AfterLine(run.standardOutput, 2, "\r\n"), "\r\n");
         ASSERT_GE(lines.size(), 15u);
         for (const std::string& line : lines)
           EXPECT_TRUE(std::regex_match(line, values)) << test_support::Shown(line);
       }},
      {"code page 437 glyphs", "data.bin", sample, 0,
       "bytelens data.bin | iconv -f CP437 -t UTF-8 | less\n"
       "bytelens data.bin | iconv -f CP437 -t UTF-8 > dump.txt\n",
       [&highByte](const Folder& folder, const RunResult& run) {
         // less, writing to no terminal, passes its input on as it is.
         const std::string written = test_support::ReadFile(folder.dir.File("dump.txt"));
         for (const std::string& text : {run.standardOutput, written}) {
           EXPECT_EQ(test_support::FirstRawControl(text, true), "");
           EXPECT_NE(text.find(highByte), std::string::npos) << test_support::Shown(text);
         }
         EXPECT_EQ(AfterLine(run.standardOutput, 1, "\r\n"), AfterLine(written, 1, "\r\n"));
       }},
      {"grep -a", "data.bin", sample, 0, "bytelens data.bin /N:3000 | grep -a 'NUL NUL NUL'\n",
       [](const Folder& folder, const RunResult& run) {
         std::string want;
         for (const std::string& line : test_support::SplitLines(folder.Dump({"data.bin", "/N:3000"}), "\n"))
           if (line.find("NUL NUL NUL") != std::string::npos) want += line + "\n";
         EXPECT_NE(want, "");
         EXPECT_EQ(run.standardOutput, want);
       }},
      {"a grep -b offset", "data.bin", sample, 0,
       "off=$(grep -a -b -o -m 1 MAGIC data.bin | cut -d: -f1)\nbytelens data.bin /S:$off /N:30\n",
       [](const Folder& folder, const RunResult& run) {
         const std::string lines = AfterLine(run.standardOutput, 2, "\r\n");
         EXPECT_TRUE(lines.starts_with("    1001:  4D  41  47  49  43")) << lines;
         EXPECT_EQ(AfterLine(run.standardOutput, 1, "\r\n"),
                   AfterLine(folder.Dump({"data.bin", "/S:1000", "/N:30"}), 1, "\r\n"));
       }},
      {"a readelf offset", "prog", prog, 0,
       "readelf -S -W prog | grep \\.rodata\nbytelens prog '/S:$1C0' /N:60\n",
       [](const Folder& folder, const RunResult& run) {
         const std::size_t dump = run.standardOutput.find(" BYTELENS v. ");
         ASSERT_NE(dump, std::string::npos) << run.standardOutput;
         EXPECT_NE(run.standardOutput.substr(0, dump).find(".rodata"), std::string::npos)
             << run.standardOutput;
         EXPECT_EQ(AfterLine(run.standardOutput.substr(dump), 1, "\r\n"),
                   AfterLine(folder.Dump({"prog", "/S:448", "/N:60"}), 1, "\r\n"));
         EXPECT_NE(run.standardOutput.find("     449:"), std::string::npos) << run.standardOutput;
       }},
      {"the last bytes", "data.bin", sample, 0,
       "n=$(stat -c %s data.bin)\nbytelens data.bin /S:$(( n > 150 ? n - 150 : 0 ))\n",
       [](const Folder& folder, const RunResult& run) {
         EXPECT_EQ(AfterLine(run.standardOutput, 1, "\r\n"),
                   AfterLine(folder.Dump({"data.bin", "/S:1050"}), 1, "\r\n"));
         EXPECT_NE(run.standardOutput.find("\r\n    1051:  "), std::string::npos) << run.standardOutput;
       }},
      {"the last bytes of a short file", "data.bin", sample.substr(0, 100), 0,
       "n=$(stat -c %s data.bin)\nbytelens data.bin /S:$(( n > 150 ? n - 150 : 0 ))\n",
       [](const Folder& folder, const RunResult& run) {
         EXPECT_EQ(AfterLine(run.standardOutput, 1, "\r\n"), AfterLine(folder.Dump({"data.bin"}), 1, "\r\n"));
       }},
      // A file of 3,000,000,150 bytes, all but its last 150 a hole.
      {"beyond 2 GiB", "big.bin", sample.substr(1000, 150), 3000000000,
       "tail -c +3000000001 big.bin | bytelens -\n",
       [](const Folder&, const RunResult& run) {
         const std::string lines = AfterLine(run.standardOutput, 2, "\r\n");
         EXPECT_TRUE(lines.starts_with("       1:  4D  41  47  49  43")) << lines;
         EXPECT_NE(lines.find("\r\n     136:  "), std::string::npos) << lines;
       }},
      {"the standard input", "data.bin", sample, 0, "bytelens - < data.bin\n",
       [](const Folder& folder, const RunResult& run) {
         EXPECT_EQ(AfterLine(run.standardOutput, 2, "\r\n"), AfterLine(folder.Dump({"data.bin"}), 2, "\r\n"));
       }},
  };

  // The table holds the page's recipes, no more and no fewer.
  std::vector<std::string> page = PageRecipes();
  for (const Recipe& recipe : recipes) {
    if (std::string(recipe.what) == "the last bytes of a short file") continue;  // the same block again
    EXPECT_NE(std::find(page.begin(), page.end(), recipe.command), page.end())
        << "not on the page: " << recipe.command;
  }
  for (const std::string& block : page) {
    bool tested = false;
    for (const Recipe& recipe : recipes) tested = tested || recipe.command == block;
    EXPECT_TRUE(tested) << "no test runs the page's recipe:\n" << block;
  }

  for (const Recipe& recipe : recipes) {
    SCOPED_TRACE(recipe.what);
    Folder folder;
    int file = open(folder.dir.File(recipe.file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(pwrite(file, recipe.data.data(), recipe.data.size(), recipe.at),
              static_cast<ssize_t>(recipe.data.size()));
    ASSERT_EQ(close(file), 0);
    ASSERT_EQ(symlink(test_support::LaunchablePath(test_support::BytelensBinary()).c_str(),
                      folder.bin.File("bytelens").c_str()),
              0);
    test_support::RunOptions options;
    options.workingDirectory = folder.dir.Path();
    options.environment = {"LC_ALL=C.UTF-8", "PATH=" + folder.bin.Path() + ":/usr/bin:/bin"};
    RunResult run = test_support::Run("/bin/sh", {"-e", "-c", recipe.command}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    recipe.check(folder, run);
  }
}

}  // namespace
