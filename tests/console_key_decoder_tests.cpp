// SPDX-License-Identifier: MIT
// The key decoder: byte sequences of terminals to the codes a PC keyboard
// read delivers (an extended key as 0 and its scan code).
#include "platform/console/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using platform::DecodedKey;
using platform::DecodeKey;
using platform::KeyByteSource;
using platform::KeyKind;

// Bytes in bursts: within a burst every byte comes in time; between bursts
// the next byte of a sequence does not come in time.
struct Bursts {
  std::vector<std::string> bursts;
  // Index of the burst being read; it equals bursts.size() once the whole input has been taken.
  std::size_t burst = 0;
  // Place of the next byte within that burst. It is 0 exactly when no byte of the current burst
  // has been taken, which is how Next recognises a pause.
  std::size_t next = 0;
  // Counts the bytes handed out through First and Next, so a test can prove that the input was
  // read to its end.
  int bytesRead = 0;
  bool readAfterNothing = false;  // nextByte called again in one key after it gave -1
  // Set when Next returns -1 and cleared by First, so it covers a single key only.
  bool gaveNothing = false;

  bool AtEnd() const { return burst >= bursts.size(); }

  // Needs a current burst that is not empty: First skips empty ones and Next refuses to start a
  // burst. Taking the last byte moves on to the following burst at once, leaving next at 0.
  int Take() {
    // The cast keeps high bytes positive; where char is signed, \xff would otherwise come out as
    // -1, the value that means no byte.
    int byte = static_cast<unsigned char>(bursts[burst][next++]);
    if (next == bursts[burst].size()) {
      ++burst;
      next = 0;
    }
    ++bytesRead;
    return byte;
  }

  // Stands for the wait for a new key, so it crosses pauses and passes over empty bursts. It gives
  // -1 only when the whole input is used up.
  static int First(void* context) {
    auto& self = *static_cast<Bursts*>(context);
    // A new key starts here, so an earlier pause no longer counts against the decoder.
    self.gaveNothing = false;
    while (!self.AtEnd() && self.bursts[self.burst].empty()) ++self.burst;
    return self.AtEnd() ? -1 : self.Take();
  }

  // Gives the next byte of a key already begun, or -1 at a pause. With the bursts "\x1b" and "[A",
  // First takes the escape, burst becomes 1 and next 0, and this returns -1 although "[A" is still
  // to come.
  static int Next(void* context) {
    auto& self = *static_cast<Bursts*>(context);
    // The flag stays set for the rest of the input. A repeated call would just get -1 again, so
    // the delivered codes alone would not show the extra read.
    if (self.gaveNothing) self.readAfterNothing = true;
    // A burst that has been read to its end leaves a pause behind it.
    if (self.AtEnd() || self.next == 0) {
      self.gaveNothing = true;
      return -1;
    }
    return self.Take();
  }
};

// What ConsoleReadKey would deliver for the whole input.
std::string Delivered(Bursts& input) {
  const KeyByteSource source{Bursts::First, Bursts::Next, &input};
  std::string codes;
  // The bound turns a decoder that never reports NoInput into a failed test instead of an endless
  // loop. Each key takes at least one byte, so the short inputs here stay far below it.
  for (int guard = 0; guard < 10000; ++guard) {
    DecodedKey key = DecodeKey(source);
    switch (key.kind) {
      case KeyKind::NoInput: return codes;
      // A dropped sequence adds no code, but reading goes on, since keys may follow it:
      // "\x1b[25~x" still delivers "x".
      case KeyKind::Dropped: break;
      case KeyKind::Character: codes += static_cast<char>(key.code); break;
      case KeyKind::Extended:
        codes += '\0';
        codes += static_cast<char>(key.code);
        break;
    }
  }
  ADD_FAILURE() << "the decoder does not come to the end of its input";
  return codes;
}

// The NUL is built by count because the literal "\0" converted to a string would be empty.
// Extended(59) is the two bytes 0 and 59.
std::string Extended(int scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

// Makes control and high bytes readable in failure messages. A blank is escaped as well, so "\x1b[
// A" shows as "<27>[<32>A".
std::string Shown(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte >= 33 && byte < 127) {
      text += static_cast<char>(byte);
    } else {
      text += "<" + std::to_string(byte) + ">";
    }
  }
  return text;
}

struct Case {
  std::string input;
  std::string want;
};

// Feeds each input as one burst, so no pause falls inside a sequence; the end of the input acts as
// the pause behind the last byte.
void RunCases(const char* group, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Bursts input{{c.input}};
    EXPECT_EQ(Shown(Delivered(input)), Shown(c.want)) << group << ": input " << Shown(c.input);
    // Equal codes are not enough: this also fails if the decoder reports NoInput while bytes are
    // left.
    EXPECT_EQ(input.bytesRead, static_cast<int>(c.input.size())) << group << ": input " << Shown(c.input);
  }
}

// High bytes pass one by one, with no gathering of UTF-8: E9 81 gives two codes.
TEST(ConsoleKeyDecoder, PlainBytesAreTheirOwnCodes) {
  RunCases("plain", {
                        {"aN p", "aN p"},
                        {"\r", "\r"},
                        {"\x7f\x08\t", "\x7f\x08\t"},
                        {"\x03", "\x03"},
                        {"\xe9\x81", "\xe9\x81"},
                        // Ctrl+@ sends NUL: the PC keyboard's extended key 3.
                        {std::string(1, '\0'), Extended(3)},
                    });
}

// Neither the numbers before the tilde nor the scan codes run without gaps: 15 gives 63 but 17
// gives 64, and 21 gives 68 but 23 gives 133. One fixed offset therefore cannot serve all keys.
TEST(ConsoleKeyDecoder, FunctionKeysInEveryForm) {
  RunCases("function keys",
           {
               {"\x1bOP", Extended(59)},    {"\x1bOQ", Extended(60)},   {"\x1bOR", Extended(61)},
               {"\x1bOS", Extended(62)},    {"\x1b[11~", Extended(59)}, {"\x1b[12~", Extended(60)},
               {"\x1b[13~", Extended(61)},  {"\x1b[14~", Extended(62)}, {"\x1b[15~", Extended(63)},
               {"\x1b[17~", Extended(64)},  {"\x1b[18~", Extended(65)}, {"\x1b[19~", Extended(66)},
               {"\x1b[20~", Extended(67)},  {"\x1b[21~", Extended(68)}, {"\x1b[23~", Extended(133)},
               {"\x1b[24~", Extended(134)}, {"\x1b[[A", Extended(59)},  {"\x1b[[E", Extended(63)},
               {"\x1b[P", Extended(59)},
           });
}

// Terminals differ in what they send for the same key, so several forms must meet in one code:
// Home comes as [H, OH, [1~ and [7~, each giving 71.
TEST(ConsoleKeyDecoder, CursorAndEditingKeysInEveryForm) {
  RunCases("cursor keys", {
                              {"\x1b[A", Extended(72)},
                              {"\x1bOA", Extended(72)},
                              {"\x1b[B", Extended(80)},
                              {"\x1bOB", Extended(80)},
                              {"\x1b[C", Extended(77)},
                              {"\x1b[D", Extended(75)},
                              {"\x1b[H", Extended(71)},
                              {"\x1bOH", Extended(71)},
                              {"\x1b[1~", Extended(71)},
                              {"\x1b[7~", Extended(71)},
                              {"\x1b[F", Extended(79)},
                              {"\x1bOF", Extended(79)},
                              {"\x1b[4~", Extended(79)},
                              {"\x1b[8~", Extended(79)},
                              {"\x1b[5~", Extended(73)},
                              {"\x1b[6~", Extended(81)},
                              {"\x1b[2~", Extended(82)},
                              {"\x1b[3~", Extended(83)},
                          });
}

// The modifier parameter is 1 plus a sum of Shift 1, Alt 2 and Ctrl 4. So 7 is 1+2+4, Alt with
// Ctrl, and Alt wins with 104 for F1; 6 is 1+1+4, where Ctrl wins with 94. In 9 none of the three
// bits is set, which leaves the plain 59.
TEST(ConsoleKeyDecoder, ModifierParameters) {
  RunCases("modifiers", {
                            {"\x1b[1;2P", Extended(84)},
                            {"\x1b[1;5P", Extended(94)},
                            {"\x1b[1;3P", Extended(104)},
                            {"\x1b[1;3Q", Extended(105)},
                            {"\x1b[15;2~", Extended(88)},
                            {"\x1b[21;2~", Extended(93)},
                            {"\x1b[21;5~", Extended(103)},
                            {"\x1b[21;3~", Extended(113)},
                            {"\x1b[23;2~", Extended(135)},
                            {"\x1b[24;2~", Extended(136)},
                            {"\x1b[23;5~", Extended(137)},
                            {"\x1b[24;5~", Extended(138)},
                            {"\x1b[23;3~", Extended(139)},
                            {"\x1b[24;3~", Extended(140)},
                            {"\x1b[1;5H", Extended(119)},
                            {"\x1b[1;5A", Extended(141)},
                            {"\x1b[5;5~", Extended(132)},
                            {"\x1b[1;5D", Extended(115)},
                            {"\x1b[1;5C", Extended(116)},
                            {"\x1b[1;5F", Extended(117)},
                            {"\x1b[1;5B", Extended(145)},
                            {"\x1b[6;5~", Extended(118)},
                            {"\x1bO5P", Extended(94)},
                            // A modifier without a code of its own gives the plain key.
                            {"\x1b[1;2A", Extended(72)},
                            {"\x1b[1;3H", Extended(71)},
                            {"\x1b[3;5~", Extended(83)},
                            {"\x1b[6;2~", Extended(81)},
                            {"\x1b[1;9P", Extended(59)},
                            // Of several modifiers Alt ranks first, then Ctrl, then Shift.
                            {"\x1b[1;7P", Extended(104)},
                            {"\x1b[1;6P", Extended(94)},
                            {"\x1b[1;4P", Extended(104)},
                        });
}

// The codes follow the rows of the keyboard, not the alphabet: q is 16 and p 25, a is 30 and l 38.
// Upper and lower case share a code, as N and o show.
TEST(ConsoleKeyDecoder, AltWithALetter) {
  RunCases("alt letters", {
                              {"\x1bq", Extended(16)},
                              {"\x1bp", Extended(25)},
                              {"\x1b"
                               "a",
                               Extended(30)},
                              {"\x1bl", Extended(38)},
                              {"\x1bz", Extended(44)},
                              {"\x1bm", Extended(50)},
                              {"\x1bN", Extended(49)},
                              {"\x1bo", Extended(24)},
                              // ESC O with nothing behind it in time is Alt+Shift+O.
                              {"\x1bO", Extended(24)},
                          });
}

// The whole sequence must go, or its tail would arrive as typed text. A byte that cannot belong to
// it, such as 7F or C3 after "[1", is dropped with it, and the letter behind counts as a plain
// key. The eleven-digit parameter is too large for a 32-bit int and must neither match a known key
// nor swallow the "N".
TEST(ConsoleKeyDecoder, UnknownSequencesAreReadToTheirEndAndDropped) {
  RunCases("unknown", {
                          {"\x1b[25~x", "x"},
                          {"\x1b[200~", ""},
                          {"\x1b[<0;10;5M", ""},
                          {"\x1b[?1;2c", ""},
                          {"\x1b[1;2;3A", ""},
                          {"\x1b[1:2A", ""},
                          {"\x1b[ A", ""},
                          {"\x1b[Z", ""},
                          {"\x1b[E", ""},
                          {"\x1b[[Z", ""},
                          {"\x1bOM", ""},
                          {"\x1b[99999999999~N", "N"},
                          {"\x1b"
                           "1",
                           ""},
                          {"\x1b ", ""},
                          {"\x1b\x7f", ""},
                          {"\x1b[", ""},
                          {"\x1b[1;5", ""},
                          {"\x1b[1\x7f"
                           "A",
                           "A"},
                          {"\x1b[1\xc3"
                           "B",
                           "B"},
                      });
}

// The sequence begun is lost, while the control byte that cut it is kept. In "\x1b[1\x1b[A" the
// second escape starts afresh and gives 72; in "\x1b\x1b" one escape is left, because the first
// was cut by the second.
TEST(ConsoleKeyDecoder, AControlByteCutsASequenceShortAndCountsOnItsOwn) {
  RunCases("cut short", {
                            {"\x1b", "\x1b"},
                            {"\x1b\x1b", "\x1b"},
                            {"\x1b\x1b[B", Extended(80)},
                            {"\x1b[1\x1b[A", Extended(72)},
                            {"\x1b\x03", "\x03"},
                            {"\x1b[\r", "\r"},
                            {"\x1b[[\x03", "\x03"},
                            {"\x1bO\x1b", "\x1b"},
                        });
}

// Timing alone separates the Esc key from a sequence: "\x1b[A" in one burst is 72, but with a
// pause after the escape it is three plain characters. A pause after "\x1b[" drops what was begun,
// and the later "A" is ordinary text.
TEST(ConsoleKeyDecoder, AnEscapeWithNothingInTimeIsEsc) {
  struct TimedCase {
    std::vector<std::string> bursts;
    std::string want;
  };
  const TimedCase cases[] = {
      {{"\x1b", "x"}, "\x1bx"},
      {{"\x1b", "[A"}, std::string("\x1b[A")},
      {{"\x1b[", "A"}, "A"},
      {{"\x1b[1", "5~"}, "5~"},
      {{"\x1b", "\x1b", "N"}, "\x1b\x1bN"},
      {{"a\x1b", "b"},
       "a\x1b"
       "b"},
  };
  for (const TimedCase& c : cases) {
    Bursts input{c.bursts};
    std::string name;
    for (const std::string& burst : c.bursts) name += Shown(burst) + " | ";
    EXPECT_EQ(Shown(Delivered(input)), Shown(c.want)) << name;
  }
}

// Random streams: every call takes at least one byte or reports the end,
// and no call asks for more once it was told that nothing came.
TEST(ConsoleKeyDecoder, RandomStreamsAreReadExactlyToTheirEnd) {
  // The fixed seed gives the same streams on every run, so a failing round number can be
  // reproduced.
  std::mt19937 random(20240607);
  // Escape, bracket and semicolon are repeated to make sequences more frequent. The NUL is
  // appended separately because the conversion from a literal stops at the first one.
  const std::string alphabet =
      std::string("\x1b\x1b\x1b[[O;;0123456789~ABCDHFPQRSZ\x03\r\x7f\x80\xff") + std::string(1, '\0');
  for (int round = 0; round < 3000; ++round) {
    Bursts input;
    int burstCount = 1 + static_cast<int>(random() % 4);
    std::size_t total = 0;
    for (int b = 0; b < burstCount; ++b) {
      std::string burst;
      // A length of 0 is wanted too: it makes an empty burst, which First must skip and Next must
      // treat as a pause.
      int length = static_cast<int>(random() % 12);
      for (int i = 0; i < length; ++i) burst += alphabet[random() % alphabet.size()];
      total += burst.size();
      input.bursts.push_back(burst);
    }
    const KeyByteSource source{Bursts::First, Bursts::Next, &input};
    // Needs no guard like the one in Delivered: every pass that does not end the loop must have
    // taken a byte, and a round holds at most 4 bursts of 11 bytes.
    for (;;) {
      int before = input.bytesRead;
      DecodedKey key = DecodeKey(source);
      // Checked before the loop can end, so the final call is covered as well.
      ASSERT_FALSE(input.readAfterNothing) << "round " << round;
      if (key.kind == KeyKind::NoInput) break;
      ASSERT_GT(input.bytesRead, before) << "round " << round;
    }
    EXPECT_EQ(input.bytesRead, static_cast<int>(total)) << "round " << round;
  }
}

}  // namespace
