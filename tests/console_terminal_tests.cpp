// SPDX-License-Identifier: MIT
// The console on a host terminal (a pseudo-terminal here), on a stream, and
// the keyboard read from a terminal or a pipe: the exact bytes written, the
// modes while a key is read, and the restoring on every way out.
#include "platform/console/console.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/console/program.h"
#include "platform/console/testing/memory_console.h"
#include "platform/process/signals.h"
#include "test_support.h"

namespace {

using test_support::Eventually;
using test_support::InRawMode;
using test_support::Shown;
using test_support::WaitForChild;

using platform::ConsoleClearScreen;
using platform::ConsoleGotoXY;
using platform::ConsoleHighIntensity;
using platform::ConsoleLineEnd;
using platform::ConsoleNormalIntensity;
using platform::ConsoleReadKey;
using platform::ConsoleRestore;
using platform::ConsoleTextColor;
using platform::ConsoleWrite;
using platform::ConsoleWriteChar;
using platform::UseTerminalConsole;

// Begins with a control code that the console shows only as a glyph on a terminal, so its own
// output can't contain the marker.
const char kMarker[] = "\x01<end of output>";

// A text that may act, as the help file's lines are written; an empty
// write hands on what the console holds back.
void WriteActing(const std::string& text) {
  for (char character : text) platform::ConsoleWriteActingChar(static_cast<std::uint8_t>(character));
  ConsoleWrite("");
}

// Reads the master side until the marker written behind the console's
// output comes; everything before it is the console's.
std::string ReadUpToMarker(int master, std::string& unread) {
  std::string marker(kMarker);
  // The bytes gather in the caller's string, so what arrives behind the marker is kept for the
  // next call.
  test_support::ReadUntil(master, unread,
                          [&](const std::string& got) { return got.find(marker) != std::string::npos; });
  std::size_t at = unread.find(marker);
  // A missing marker is recorded as a failure, and what did arrive is returned so that the
  // caller's comparison can show it.
  if (at == std::string::npos) {
    ADD_FAILURE() << "the terminal never showed the end marker";
    return unread;
  }
  std::string written = unread.substr(0, at);
  unread.erase(0, at + marker.size());
  return written;
}

// A pseudo-terminal of 80 x 25 whose slave side is the console. Output
// processing is off, so the master reads exactly the bytes written.
class ConsoleTerminal : public testing::Test {
 protected:
  void SetUp() override {
    // The character set is chosen before the console is set up, because the expected bytes are
    // UTF-8. The slave serves as both output and keyboard. A failed ASSERT here keeps the test
    // body from running.
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_TRUE(test_support::OpenRawTerminal(master_, slave_));
    UseTerminalConsole(slave_, slave_);
  }

  void TearDown() override {
    // The console leaves the descriptors before they are closed, so it can't go on using numbers
    // that a later open may hand out again. The locale belongs to the whole process and is put
    // back for the tests that follow.
    platform::UseMemoryConsole(1, "");
    close(slave_);
    close(master_);
    setlocale(LC_CTYPE, "C");
  }

  // What the console wrote since the last call.
  std::string Written() {
    // The marker goes straight to the slave, past the console, and so lands behind the output
    // already written. The - 1 leaves out the literal's closing NUL.
    EXPECT_EQ(write(slave_, kMarker, sizeof kMarker - 1), static_cast<ssize_t>(sizeof kMarker - 1));
    return ReadUpToMarker(master_, unread_);
  }

  int master_ = -1;
  int slave_ = -1;
  // Bytes read from the master but not yet handed out, kept from one Written call to the next.
  std::string unread_;
};

struct OutputCase {
  const char* name;
  std::function<void()> action;
  std::string want;
};

// The cases run in order on one console, and cursor column and colour carry over from case to
// case. Moving or removing one can change what a later one must write.
void RunOutputCases(const std::function<std::string()>& written, const std::vector<OutputCase>& cases) {
  for (const OutputCase& c : cases) {
    c.action();
    EXPECT_EQ(Shown(written()), Shown(c.want)) << c.name;
  }
}

TEST_F(ConsoleTerminal, ControlCodesAndBytesAbove127ShowAsOneCellEach) {
  // A byte that may begin a UTF-8 sequence waits for the next ones. In \xe2\x82 followed by B the
  // third byte doesn't fit, so the two held bytes come out as the glyphs Γ and é and the B as
  // itself. \xed\xa0\x80 would encode U+D800, a surrogate, and so counts as three single bytes.
  // \xc2\x9b is well formed, but is a C1 control that a terminal may obey as the start of a
  // sequence, hence the question mark.
  const std::vector<OutputCase> cases = {
      {"control codes as code page 437 glyphs in UTF-8",
       [] { ConsoleWrite(std::string("\x01\x09\x1b\x7f\0\x1f", 6)); }, "☺○←⌂ ▼"},
      {"a byte that starts no sequence as its glyph", [] { ConsoleWrite("\x82\xb0\xff"); }, "é░\u00a0"},
      {"a valid UTF-8 sequence as it is", [] { ConsoleWrite("\xc3\xa9\xe2\x82\xac"); },
       "\xc3\xa9\xe2\x82\xac"},
      {"a C1 control as ?", [] { ConsoleWrite("\xc2\x85\xc2\x9b"); }, "??"},
      {"a wide or combining character as ?", [] { ConsoleWrite("\xe4\xb8\x80\xcc\x81"); }, "??"},
      {"a broken sequence as glyphs",
       [] {
         // The literal is split because A and B are hex digits and would otherwise join the
         // escapes before them.
         ConsoleWrite(
             "\xc3"
             "A\xe2\x82"
             "B");
       },
       "├AΓéB"},
      {"a surrogate is no sequence", [] { ConsoleWrite("\xed\xa0\x80"); }, "φáÇ"},
      {"a sequence written byte by byte",
       [] {
         // Only the third byte completes U+20AC; until then there is nothing that could be written
         // as a character.
         ConsoleWriteChar(0xe2);
         ConsoleWriteChar(0x82);
         ConsoleWriteChar(0xac);
         ConsoleLineEnd();
       },
       "\xe2\x82\xac\r\n"},
      {"a line end breaks a sequence",
       [] {
         // A line end can't continue a sequence, so the held byte has to go out as its glyph
         // before the CR LF, not after it.
         ConsoleWriteChar(0xc3);
         ConsoleLineEnd();
       },
       "├\r\n"},
  };
  RunOutputCases([this] { return Written(); }, cases);
}

TEST_F(ConsoleTerminal, ActingCodesWrapAndLineEnds) {
  // The first case ends with a carriage return, which is why the backspace of the second is
  // already in column 1 and writes nothing. In "\rab\ncd" the line feed is followed by a sequence
  // that sets column 3, so the result is the same on a terminal that returns to column 1 at a line
  // feed. In column 1 the plain line feed is enough.
  const std::vector<OutputCase> cases = {
      {"bell, backspace and carriage return act",
       [] {
         WriteActing(
             "ab\x07\x08"
             "c\r");
       },
       "ab\x07\x08"
       "c\r"},
      {"no backspace beyond column 1", [] { WriteActing("\x08x"); }, "x"},
      {"line feed keeps the column", [] { WriteActing("\rab\ncd"); }, "\rab\n\x1b[3Gcd"},
      {"line feed in column 1", [] { WriteActing("\r\nx"); }, "\r\nx"},
      {"a text that may not act shows them as glyphs, the escape too",
       [] {
         // The escape and the carriage returns come out as glyphs, so this text can neither clear
         // the screen nor overwrite its own line. Only ConsoleLineEnd sends a real CR LF.
         ConsoleWrite("\r\x1b[2J\a\rSPOOFED \b\n");
         ConsoleWriteChar('\r');
         ConsoleLineEnd();
       },
       "♪←[2J•♪SPOOFED ◘◙♪\r\n"},
      {"line end", [] { ConsoleLineEnd(); }, "\r\n"},
      {"the layer's own line end after column 80", [] { ConsoleWrite(std::string(80, 'x') + "y"); },
       std::string(80, 'x') + "\r\ny"},
      {"a UTF-8 character is one cell of the 80",
       [] {
         // The "y" of the case before left the cursor in column 2; this line end brings it back to
         // column 1. Then 79 letters and one two-byte character fill 80 cells with 81 bytes, and
         // "b" goes to the next row.
         ConsoleLineEnd();
         ConsoleWrite(std::string(79, 'a') +
                      "\xc3\xa9"
                      "b");
       },
       "\r\n" + std::string(79, 'a') + "\xc3\xa9\r\nb"},
  };
  RunOutputCases([this] { return Written(); }, cases);
}

TEST_F(ConsoleTerminal, ScreenSequencesAndForegroundColours) {
  // A colour change is written only together with the next text, and only if it differs from what
  // the terminal already has.
  const std::vector<OutputCase> cases = {
      {"clear screen", [] { ConsoleClearScreen(); }, "\x1b[H\x1b[2J"},
      {"cursor to column 3 of row 25", [] { ConsoleGotoXY(3, 25); }, "\x1b[25;3H"},
      {"cursor to column 80 of row 1", [] { ConsoleGotoXY(80, 1); }, "\x1b[1;80H"},
      {"off-screen positions write nothing and leave the cursor in column 80",
       [] {
         // The case before put the cursor in column 80. If one of these calls moved it, the "a"
         // would not fill the row and no CR LF would follow.
         ConsoleGotoXY(81, 1);
         ConsoleGotoXY(3, 26);
         ConsoleGotoXY(0, 0);
         ConsoleWrite("a");
       },
       "a\r\n"},
      {"a colour set and taken back before any text writes nothing",
       [] {
         // Normal intensity turns 15 back into 7, the colour at the start, so no sequence is due
         // when "a" is written.
         ConsoleTextColor(15);
         ConsoleNormalIntensity();
         ConsoleWrite("a");
       },
       "a"},
      {"colour 15, normal and high intensity",
       [] {
         // The "d" follows "c" in the same colour and gets no sequence of its own.
         ConsoleTextColor(15);
         ConsoleWrite("a");
         ConsoleNormalIntensity();
         ConsoleWrite("b");
         ConsoleHighIntensity();
         ConsoleWrite("c");
         ConsoleWrite("d");
       },
       "\x1b[97ma\x1b[37mb\x1b[97mcd"},
      {"PC colours in ANSI order",
       [] {
         // Blue and red swap places between the two orders: PC colour 1 becomes 34 and 4 becomes
         // 31. Colour 14 is 8 + 6, bright with red and green, and becomes 93. The blank at the end
         // shows that a space brings the colour change along too.
         ConsoleTextColor(1);
         ConsoleWrite("x");
         ConsoleTextColor(4);
         ConsoleWrite("y");
         ConsoleTextColor(14);
         ConsoleWrite("z");
         ConsoleTextColor(7);
         ConsoleWrite(" ");
       },
       "\x1b[34mx\x1b[31my\x1b[93mz\x1b[37m "},
      {"the attributes are reset at the end", [] { ConsoleRestore(); }, "\x1b[0m"},
      {"and only once", [] { ConsoleRestore(); }, ""},
  };
  RunOutputCases([this] { return Written(); }, cases);
}

TEST_F(ConsoleTerminal, NothingIsResetWhenNothingWasChanged) {
  // No colour was set, so ConsoleRestore has no attribute to take back and the text stands alone.
  ConsoleWrite("text");
  ConsoleRestore();
  EXPECT_EQ(Written(), "text");
}

TEST_F(ConsoleTerminal, RowsComeFromTheTerminal) {
  EXPECT_EQ(platform::ConsoleRows(), 25);
  // The first number is the rows. Setting the size on the master side changes it for the slave,
  // and the next ConsoleRows call must see it without a new set-up.
  winsize size{40, 132, 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  EXPECT_EQ(platform::ConsoleRows(), 40);
  // The limit for the cursor follows the new height: row 40 would have been refused on 25 rows.
  ConsoleGotoXY(1, 40);
  EXPECT_EQ(Written(), "\x1b[40;1H");
  // A terminal that reports a height of 0 counts as 25 rows.
  size = {0, 0, 0, 0};
  ioctl(master_, TIOCSWINSZ, &size);
  EXPECT_EQ(platform::ConsoleRows(), 25);
}

// Whatever the text, the terminal gets printable characters, CR, LF, bell,
// backspace and the layer's own CSI sequences, nothing else.
TEST_F(ConsoleTerminal, NoRawControlByteReachesTheTerminal) {
  // The fixed seed gives the same 6,000 bytes in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string text;
  for (int i = 0; i < 6000; ++i) text += static_cast<char>(random() % 256);
  ConsoleTextColor(15);
  // Of each 100 bytes, 50 go through ConsoleWrite and 50 one at a time through ConsoleWriteChar,
  // so both ways in are tried and sequences can fall across the change between them.
  for (std::size_t at = 0; at < text.size(); at += 100) {
    ConsoleWrite(text.substr(at, 50));
    for (std::size_t i = at + 50; i < at + 100 && i < text.size(); ++i)
      ConsoleWriteChar(static_cast<std::uint8_t>(text[i]));
    // High intensity comes at 0, 300, 600 and so on, normal at the other steps, which mixes the
    // console's own sequences into the text.
    if (at % 300 == 0)
      ConsoleHighIntensity();
    else
      ConsoleNormalIntensity();
  }
  ConsoleRestore();
  EXPECT_EQ(test_support::FirstRawControl(Written(), true), "");
}

// A key read puts the terminal in raw mode and back; keys typed during the
// read are not echoed.
class ConsoleKeyboard : public ConsoleTerminal {
 protected:
  void SetUp() override {
    ConsoleTerminal::SetUp();
    termios modes{};
    tcgetattr(slave_, &modes);
    // The terminal was opened raw. Line editing, echo and signal keys are switched on here so that
    // a key read has modes to change and put back. They are then read back from the terminal to
    // compare with later.
    modes.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    modes.c_iflag |= ICRNL | IXON;
    tcsetattr(slave_, TCSANOW, &modes);
    tcgetattr(slave_, &before_);
  }

  // Types the bytes once the console waits for a key in raw mode.
  std::thread TypeWhenRaw(std::string bytes) {
    // The bytes are captured by copy because the thread outlives this call. The caller must join
    // it before the fixture goes, as it uses master_.
    return std::thread([this, bytes] {
      // Bytes typed before raw mode would be echoed and held until a line end. The check is an
      // EXPECT, so the bytes are typed even when it fails and the waiting read still gets its
      // input.
      bool raw = Eventually([this] { return InRawMode(master_); });
      EXPECT_TRUE(raw) << "the key read never set raw mode";
      EXPECT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    });
  }

  void ExpectModesAsBefore(const char* name) {
    termios after{};
    tcgetattr(slave_, &after);
    EXPECT_EQ(after.c_lflag, before_.c_lflag) << name;
    EXPECT_EQ(after.c_iflag, before_.c_iflag) << name;
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]) << name;
  }

  termios before_{};
};

TEST_F(ConsoleKeyboard, KeysAreReadInRawModeAndTheModesRestored) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<int> want;
  };
  // An extended key takes two calls, 0 and then its code. For the unknown sequence one call must
  // skip it and give the "p" behind it. Esc also starts the sequences, so it counts as a key of
  // its own only when nothing follows.
  const std::vector<Case> cases = {
      {"PgDn", "\x1b[6~", {0, 81}},      {"Enter gives 13", "\r", {13}},
      {"a letter", "n", {'n'}},          {"Esc alone", "\x1b", {27}},
      {"Alt+F2", "\x1b[1;3Q", {0, 105}}, {"an unknown sequence is dropped", "\x1b[25~p", {'p'}},
  };
  for (const Case& c : cases) {
    // The typist starts first because ConsoleReadKey blocks this thread until something is typed.
    std::thread typist = TypeWhenRaw(c.typed);
    std::vector<int> got;
    for (std::size_t i = 0; i < c.want.size(); ++i) got.push_back(ConsoleReadKey());
    typist.join();
    EXPECT_EQ(got, c.want) << c.name;
    ExpectModesAsBefore(c.name);
    EXPECT_EQ(Written(), "") << c.name << ": nothing echoed";
  }
}

// --- Standard error not a terminal ---------------------------------------

class ConsoleStream : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    ASSERT_EQ(pipe(ends_), 0);
    // The write end stays open during the test, so a blocking read would never see an end; without
    // blocking, an empty pipe ends the reading.
    fcntl(ends_[0], F_SETFL, O_NONBLOCK);
    // -1 stands for no keyboard; these tests only write.
    UseTerminalConsole(ends_[1], -1);
  }

  void TearDown() override {
    platform::UseMemoryConsole(1, "");
    close(ends_[0]);
    close(ends_[1]);
    setlocale(LC_CTYPE, "C");
  }

  std::string Written() { return test_support::ReadToEnd(ends_[0]); }

  int ends_[2] = {-1, -1};
};

TEST_F(ConsoleStream, WritesTheTextAloneAndAMessageIsOneLine) {
  struct Case {
    const char* name;
    std::function<void()> action;
    std::string want;
  };
  // On a stream the 80 columns don't matter: 200 characters come out without a line end between
  // them. The texts are still converted as on a terminal, so a lone \x82 becomes the UTF-8 for é
  // and \xc2\x85 one question mark.
  const std::vector<Case> cases = {
      {"a message and its line end",
       [] {
         ConsoleWrite("Parameters: Option not valid");
         ConsoleLineEnd();
       },
       "Parameters: Option not valid\r\n"},
      {"no line ends of the layer's own", [] { ConsoleWrite(std::string(200, 'x')); }, std::string(200, 'x')},
      {"control codes as glyphs", [] { ConsoleWrite(std::string("\x01\x1b\x7f\0\t", 5)); }, "☺←⌂ ○"},
      {"a text that may not act: bell, backspace, CR and LF as glyphs too",
       [] { ConsoleWrite("a\x07\x08\rb\nc"); }, "a•◘♪b◙c"},
      {"a text that may act: CR and LF as they are", [] { WriteActing("a\rb\nc"); }, "a\rb\nc"},
      {"a text that may act: bell and backspace write nothing",
       [] {
         WriteActing(
             "a\x07\x08"
             "b");
       },
       "ab"},
      {"UTF-8 as on the terminal", [] { ConsoleWrite("\xc3\xa9\x82\xc2\x85"); }, "\xc3\xa9\xc3\xa9?"},
      {"no sequences for the screen or the colours",
       [] {
         // Colour, cursor, clearing and the final restore must all leave no byte, so a redirected
         // message stays plain text.
         ConsoleTextColor(15);
         ConsoleHighIntensity();
         ConsoleGotoXY(3, 25);
         ConsoleClearScreen();
         ConsoleWrite("x");
         ConsoleNormalIntensity();
         ConsoleWrite("y");
         ConsoleRestore();
       },
       "xy"},
  };
  for (const Case& c : cases) {
    c.action();
    EXPECT_EQ(Shown(Written()), Shown(c.want)) << c.name;
  }
}

TEST_F(ConsoleStream, SingleByteLocaleWritesWhatItsCharacterSetHas) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoSingleByteLocaleUnderEmulator;
  // The C locale's character set is ASCII: it has no glyphs, and no
  // character for any byte above 127.
  setlocale(LC_CTYPE, "C");
  // Sets the console up anew after the locale change, so that it works with the new character set.
  UseTerminalConsole(ends_[1], -1);
  // Of the eight bytes, NUL becomes a blank and A stays; the two control codes have no glyph in
  // ASCII and the four high bytes no character, which makes six question marks.
  ConsoleWrite(
      std::string("\x01\0\x1b"
                  "A\xe9\xa0\x85\x9b",
                  8));
  EXPECT_EQ(Shown(Written()), Shown("? ?A????"));

  // ISO-8859-1 has its letters; its C1 controls would act.
  if (setlocale(LC_CTYPE, "de_DE.ISO-8859-1") == nullptr) GTEST_SKIP() << "de_DE.ISO-8859-1 is not installed";
  UseTerminalConsole(ends_[1], -1);
  // The same bytes again: \xe9 and \xa0 are now characters and pass as they are, while \x85 and
  // \x9b are C1 controls and still become question marks.
  ConsoleWrite(
      std::string("\x01\0\x1b"
                  "A\xe9\xa0\x85\x9b",
                  8));
  EXPECT_EQ(Shown(Written()), Shown("? ?A\xe9\xa0??"));
}

// --- The keyboard on a pipe: end of input and Ctrl-C ---------------------

// The console with its keyboard reading the given bytes from a pipe.
void KeyboardFromPipe(const std::string& bytes) {
  int ends[2];
  // 99 is none of the statuses the tests below expect, so a failed set-up can't pass for a result.
  if (pipe(ends) != 0) _exit(99);
  if (write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(99);
  // With the write end closed, the reader meets the end of input right after the bytes instead of
  // waiting for more.
  close(ends[1]);
  int output = open("/dev/null", O_WRONLY);
  UseTerminalConsole(output, ends[0]);
}

TEST(ConsolePipeKeyboard, DecodesTheBytesLikeATerminal) {
  // The bytes hold Alt+F2, a plain letter, PgUp and a lone Esc. The last one is followed by the
  // end of input and must still come out as 27.
  KeyboardFromPipe("\x1b[1;3Qx\x1b[5~\x1b");
  const int want[] = {0, 105, 'x', 0, 73, 27};
  for (int code : want) EXPECT_EQ(ConsoleReadKey(), code);
  platform::UseMemoryConsole(1, "");
}

TEST(ConsolePipeKeyboardDeathTest, EndOfInputEndsTheProgramNormally) {
  EXPECT_EXIT(
      {
        KeyboardFromPipe("");
        ConsoleReadKey();
      },
      testing::ExitedWithCode(0), "");
  // A key that came before the end is still delivered. Status 1 means a wrong key and 2 that the
  // second read returned; 0 can come only from the console ending the program.
  EXPECT_EXIT(
      {
        KeyboardFromPipe("q");
        if (ConsoleReadKey() != 'q') _exit(1);
        ConsoleReadKey();
        _exit(2);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ConsolePipeKeyboardDeathTest, CtrlCIsCtrlBreak) {
  // If the read returned, the status would be 2. The "q" behind the code keeps the end of input,
  // with its status 0, out of play.
  EXPECT_EXIT(
      {
        KeyboardFromPipe(
            "\x03"
            "q");
        ConsoleReadKey();
        _exit(2);
      },
      testing::ExitedWithCode(255), "");
}

// --- Signals while a key is awaited ---------------------------------------

struct Child {
  pid_t process;
  int master;
  // The parent keeps its own copy of the slave open, so the modes and the output can still be read
  // after the child has died.
  int slave;
  termios before;
};

// A child process whose console is a fresh pseudo-terminal, waiting for a
// key after writing in colour 15.
Child StartWaitingChild(bool ignoreHangUp) {
  Child child{};
  winsize size{25, 80, 0, 0};
  if (openpty(&child.master, &child.slave, nullptr, nullptr, &size) != 0) std::abort();
  // Taken before the fork, so the child can't have changed the modes yet.
  tcgetattr(child.slave, &child.before);
  child.process = fork();
  if (child.process == 0) {
    // Has to come before the program's signal dispositions are set, since what is tested is that
    // they leave an ignored hang-up alone.
    if (ignoreHangUp) signal(SIGHUP, SIG_IGN);
    setlocale(LC_CTYPE, "C.UTF-8");
    UseTerminalConsole(child.slave, child.slave);
    platform::SetSignalDispositions(platform::kProgramSignalEnds);
    ConsoleTextColor(15);
    // The text makes the pending colour sequence go out, so there is an attribute to reset when
    // the child ends.
    ConsoleWrite("x");
    // _exit keeps the child from returning into the test run it was forked from. Status 0 means
    // that "q" was read.
    _exit(ConsoleReadKey() == 'q' ? 0 : 1);
  }
  return child;
}

TEST(ConsoleSignals, TerminationWhileAKeyIsAwaitedRestoresTheTerminalAndDies) {
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    Child child = StartWaitingChild(false);
    // Raw mode shows that the child has set its signals, written its "x" and reached the key read.
    // A signal sent sooner could hit it before there is anything to restore.
    if (!Eventually([&] { return InRawMode(child.master); })) {
      // FAIL returns from the test, so the child is killed and reaped first.
      kill(child.process, SIGKILL);
      WaitForChild(child.process);
      FAIL() << "the key read never set raw mode";
    }
    kill(child.process, signalNumber);
    int status = WaitForChild(child.process);
    // The child must die of the signal itself, so that its parent sees the true cause and not an
    // ordinary exit status.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "signal " << signalNumber;

    termios after{};
    tcgetattr(child.slave, &after);
    EXPECT_EQ(after.c_lflag, child.before.c_lflag) << "signal " << signalNumber;
    EXPECT_EQ(after.c_iflag, child.before.c_iflag) << "signal " << signalNumber;
    // The child is gone by now, so the marker stands behind all it wrote: the colour, the "x" and
    // the reset on the way out.
    write(child.slave, kMarker, sizeof kMarker - 1);
    std::string unread;
    EXPECT_EQ(Shown(ReadUpToMarker(child.master, unread)), Shown("\x1b[97mx\x1b[0m"))
        << "signal " << signalNumber;
    close(child.slave);
    close(child.master);
  }
}

TEST(ConsoleSignals, AnIgnoredHangUpStaysIgnored) {
  Child child = StartWaitingChild(true);
  if (!Eventually([&] { return InRawMode(child.master); })) {
    kill(child.process, SIGKILL);
    WaitForChild(child.process);
    FAIL() << "the key read never set raw mode";
  }
  // The hang-up is sent before the key. The child has to survive it to read the "q" and leave with
  // status 0; in raw mode the letter needs no line end.
  kill(child.process, SIGHUP);
  write(child.master, "q", 1);
  int status = WaitForChild(child.process);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(child.slave);
  close(child.master);
}

}  // namespace
