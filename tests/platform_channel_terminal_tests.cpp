// SPDX-License-Identifier: MIT
// The output channel on a terminal: every byte mapped by the character rules
// as it enters the buffer, the buffer counting mapped bytes, and every flush
// (the one on SIGINT too) writing mapped bytes only. The terminal is a
// pseudo-terminal named by its DOS path, its master read by the test.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "platform/console/channel.h"
#include "platform/start.h"
#include "test_support.h"

namespace {

// Writes the text through the hot path, as the dump's renderings do.
void Commit(std::string_view text) {
  char* room = platform::ReserveOutput(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) room[i] = text[i];
  platform::CommitOutput(text.size());
}

// A pseudo-terminal whose master gets exactly the bytes written (no output
// processing), in a UTF-8 locale; the C locale is put back at the end.
class TerminalChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios modes{};
    tcgetattr(slave_, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &modes);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // /dev/pts/N as a DOS name.
    std::string path = ttyname(slave_);
    dosName_ = "C:";
    for (char c : path) dosName_ += c == '/' ? '\\' : c;
  }
  void TearDown() override {
    platform::CloseOutput();
    close(slave_);
    close(master_);
    setlocale(LC_CTYPE, "C");
  }

  void Bind(std::size_t size) {
    ASSERT_LE(size, sizeof buffer_);
    ASSERT_EQ(platform::BindOutputToFile(dosName_, buffer_, size).error, platform::kNoError) << dosName_;
  }

  // What the terminal got since the last call.
  std::string Received() {
    std::string got;
    char chunk[4096];
    for (ssize_t n; (n = read(master_, chunk, sizeof chunk)) > 0;)
      got.append(chunk, static_cast<std::size_t>(n));
    return got;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string dosName_;
  char buffer_[4096];
};

// Each text is written in the pieces given, by WriteText or, for a piece in
// the hot path's list, by ReserveOutput and CommitOutput, and the channel
// closed: the terminal gets the mapped text.
TEST_F(TerminalChannel, EveryByteIsMappedByTheCharacterRules) {
  struct Piece {
    bool hotPath;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string shown;
  };
  const Case cases[] = {
      {"the name line of high bytes: each byte its code page 437 glyph",
       {{true,
         "          "
         "   \x80   \x81   \x82   \xb0   \xdb   \xe9   \xff   \x9b   \xc3   \xa9\r\n"}},
       "          "
       "   Ç   ü   é   ░   █   Θ   \u00a0   ¢   ├   ⌐\r\n"},
      {"line ends pass, a bell and a backspace show as glyphs",
       {{false, "bell:\a bs:\b"}, {false, "\r\n"}},
       "bell:\u2022 bs:\u25d8\r\n"},
      {"other control codes and DEL as glyphs",
       {{true, std::string("\x1b]0;X\x07|\x00|\x09|\x7f|\x0c", 14)}},
       "←]0;X•| |○|⌂|♀"},
      {"a C1 control, alone or in UTF-8, never passes",
       {{false,
         "\x9b"
         "2J|\xc2\x9b"
         "2J|\xc2\x85"}},
       "¢2J|?2J|?"},
      {"a valid UTF-8 name stays as it is",
       {{false, "    Of file: "}, {false, "C:\\TMP\\CAF\xc3\xa9\\\xe2\x82\xac.TXT"}, {false, "\r\n"}},
       "    Of file: C:\\TMP\\CAF\xc3\xa9\\\xe2\x82\xac.TXT\r\n"},
      {"a sequence carried from one text into the next",
       {{false, "\xc3"}, {true, "\xa9"}, {false, "\xe2\x82"}, {false, "\xac"}},
       "\xc3\xa9\xe2\x82\xac"},
      {"a sequence broken by a line end", {{true, "x\xe2\x82\r\n"}}, "xΓé\r\n"},
      {"a sequence left at the close as glyphs", {{false, "ab\xf0\x90\x8d"}}, "ab≡Éì"},
  };
  for (const Case& c : cases) {
    Bind(sizeof buffer_);
    for (const Piece& piece : c.pieces) {
      if (piece.hotPath) {
        Commit(piece.bytes);
      } else {
        platform::WriteText(piece.bytes);
      }
    }
    platform::CloseOutput();
    EXPECT_EQ(test_support::Shown(Received()), test_support::Shown(c.shown)) << c.name;
  }
}

// Every byte value, in random order and with random line ends, written
// through both paths: nothing but text and line ends reaches the terminal.
TEST_F(TerminalChannel, NoByteActsOnTheTerminal) {
  std::mt19937 random(12);
  std::string bytes;
  for (int round = 0; round < 40; ++round)
    for (int code = 0; code < 256; ++code)
      bytes += static_cast<char>(random() % 8 == 0 ? code : random() % 256);
  Bind(600);
  std::string got;
  for (std::size_t at = 0; at < bytes.size(); at += 97) {
    std::string piece = bytes.substr(at, 97);
    if (at % 2 == 0) {
      Commit(piece + "\r\n");
    } else {
      platform::WriteText(piece);
    }
    got += Received();  // the terminal's queue is small
  }
  platform::CloseOutput();
  got += Received();
  EXPECT_EQ(test_support::FirstRawControl(got, true), "");
  EXPECT_EQ(got.find_first_of("\a\b"), std::string::npos) << "a bell or a backspace passed";
}

// A line of 10 glyphs of three bytes and its line end is 12 bytes of text
// and 32 mapped bytes: a buffer of 64 holds two such lines, not five, and is
// written when the next line does not fit, whole lines only.
TEST_F(TerminalChannel, TheBufferCountsMappedBytes) {
  const std::string line = std::string(10, '\xb0') + "\r\n";
  const std::string mapped = "░░░░░░░░░░\r\n";
  ASSERT_EQ(mapped.size(), 32u);
  Bind(64);
  Commit(line);
  EXPECT_EQ(Received(), "") << "one line held";
  Commit(line);
  EXPECT_EQ(Received(), "") << "two lines fill the buffer exactly";
  Commit(line);
  EXPECT_EQ(Received(), mapped + mapped) << "the third line does not fit: the two before go out";
  platform::WriteText("abcd");
  platform::WriteLineEnd();
  EXPECT_EQ(Received(), "") << "a text of 6 bytes fits behind the third line";
  Commit(line);
  EXPECT_EQ(Received(), mapped + "abcd\r\n");
  platform::FlushOutput();
  EXPECT_EQ(Received(), mapped);
  // A text larger than the whole buffer goes in pieces, each mapped.
  platform::WriteText(std::string(40, '\x01'));
  platform::CloseOutput();
  std::string smileys;
  for (int i = 0; i < 40; ++i) smileys += "☺";
  EXPECT_EQ(Received(), smileys);
}

// SIGINT in the middle of a dump to a terminal: the handler writes what the
// buffer holds, and that is mapped bytes.
TEST_F(TerminalChannel, InterruptWritesMappedBytesOnly) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char program[] = "bytelens";
    char* arguments[] = {program, nullptr};
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::StartProgram(1, arguments);
    static char buffer[4096];
    if (platform::BindOutputToFile(dosName_, buffer, sizeof buffer).error != platform::kNoError) _exit(98);
    platform::WriteText("    Of file: C:\\E\x1b]0;X\x07\\F.TXT");
    platform::WriteLineEnd();
    Commit("           \x80   \x07   \x08   \x1b\r\n");
    raise(SIGINT);
    _exit(96);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(test_support::Shown(Received()), test_support::Shown("    Of file: C:\\E←]0;X•\\F.TXT\r\n"
                                                                 "           Ç   •   ◘   ←\r\n"));
}

// Outside a UTF-8 locale the character set decides: ASCII has no glyphs
// and no character above 127; ISO-8859-1 has its letters.
TEST_F(TerminalChannel, SingleByteLocaleWritesWhatItsCharacterSetHas) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoSingleByteLocaleUnderEmulator;
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  Bind(sizeof buffer_);
  Commit("   \x80   \xe9 \x07\x08\x1b\xa0\xff\r\n");
  platform::CloseOutput();
  EXPECT_EQ(test_support::Shown(Received()), test_support::Shown("   ?   ? ?????\r\n"));

  if (setlocale(LC_CTYPE, "de_DE.ISO-8859-1") == nullptr) GTEST_SKIP() << "de_DE.ISO-8859-1 is not installed";
  Bind(sizeof buffer_);
  Commit("   \x80   \xe9 \x07\x08\x1b\xa0\xff\r\n");
  platform::CloseOutput();
  EXPECT_EQ(test_support::Shown(Received()), test_support::Shown("   ?   \xe9 ???\xa0\xff\r\n"));
}

}  // namespace
