// SPDX-License-Identifier: MIT
// The character rules: what the terminal is sent for each byte, in a UTF-8
// and in a single-byte locale, with UTF-8 sequences carried across runs and
// the caller's room respected.
#include "platform/console/character_rules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using platform::CharacterRules;
using platform::kMostTextOfAByte;
using platform::MappedRun;
using platform::PartialSequence;
using test_support::Shown;

// The rules of a locale; the fixture puts the C locale back.
CharacterRules RulesOf(const char* locale) {
  EXPECT_NE(setlocale(LC_CTYPE, locale), nullptr) << locale;
  return platform::LocaleCharacterRules();
}

class CharacterRulesTest : public testing::Test {
 protected:
  void TearDown() override { setlocale(LC_CTYPE, "C"); }
};

// Maps the runs one after another with ample room, then ends the text.
std::string Mapped(const CharacterRules& rules, const std::vector<std::string>& runs) {
  PartialSequence partial;
  std::string text;
  for (const std::string& run : runs) {
    std::string out(run.size() * kMostTextOfAByte, '\0');
    MappedRun mapped = platform::MapRun(rules, partial, run, out.data(), out.size());
    EXPECT_EQ(mapped.taken, run.size()) << Shown(run);
    text.append(out, 0, mapped.written);
  }
  char end[kMostTextOfAByte];
  text.append(end, platform::EndRun(rules, partial, end));
  return text;
}

struct MapCase {
  const char* name;
  std::vector<std::string> runs;
  std::string want;
};

void ExpectMapped(const CharacterRules& rules, const std::vector<MapCase>& cases) {
  for (const MapCase& c : cases) EXPECT_EQ(Shown(Mapped(rules, c.runs)), Shown(c.want)) << c.name;
}

TEST_F(CharacterRulesTest, Utf8LocaleShowsEveryByteAsOneCell) {
  CharacterRules rules = RulesOf("C.UTF-8");
  EXPECT_TRUE(rules.utf8);
  ExpectMapped(
      rules,
      {
          {"printable ASCII as it is", {"Of file: A~"}, "Of file: A~"},
          {"control codes as code page 437 glyphs", {std::string("\x01\x09\x1b\x7f\0\x1f", 6)}, "☺○←⌂ ▼"},
          {"line ends as they are, a bell and a backspace as glyphs", {"a\a\b\r\nb"}, "a•◘\r\nb"},
          {"a byte that starts no sequence as its glyph", {"\x82\xb0\xff"}, "é░\u00a0"},
          {"valid sequences as they are",
           {"\xc3\xa9\xe2\x82\xac\xf0\x90\x8d\x88"},
           "\xc3\xa9\xe2\x82\xac\xf0\x90\x8d\x88"},
          {"a C1 control as ?", {"\xc2\x85\xc2\x9b"}, "??"},
          {"wide and combining characters as ?", {"\xe4\xb8\x80\xcc\x81\xf0\x9f\x98\x80"}, "???"},
          {"a broken sequence as glyphs, then the byte that broke it",
           {"\xc3"
            "A\xe2\x82"
            "B"},
           "├AΓéB"},
          {"an acting code breaks a sequence and still acts", {"\xf0\x90\r\n"}, "≡É\r\n"},
          {"a surrogate is no sequence", {"\xed\xa0\x80"}, "φáÇ"},
          {"overlong forms are no sequences", {"\xc0\xaf\xe0\x80\x80"}, "└»αÇÇ"},
          {"nothing beyond U+10FFFF", {"\xf4\x90\x80\x80\xf5"}, "⌠ÉÇÇ⌡"},
          {"a sequence carried across runs of one byte",
           {"\xe2", "\x82", "\xac", "x"},
           "\xe2\x82\xac"
           "x"},
          {"a sequence broken in the next run", {"\xe2\x82", "y"}, "Γéy"},
          {"a sequence left at the end of the text as glyphs", {"ab\xf0\x90\x8d"}, "ab≡Éì"},
      });
}

TEST_F(CharacterRulesTest, SingleByteLocaleWritesWhatItsCharacterSetHas) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoSingleByteLocaleUnderEmulator;
  // The C locale's character set is ASCII: it has no glyphs and no
  // character at all for the bytes 128..255 (a UTF-8 terminal would
  // swallow them raw).
  for (const char* locale : {"C", "POSIX"}) {
    SCOPED_TRACE(locale);
    CharacterRules rules = RulesOf(locale);
    EXPECT_FALSE(rules.utf8);
    ExpectMapped(rules,
                 {
                     {"glyphs the set lacks as ?", {std::string("\x01\0\x1b\x7f", 4)}, "? ??"},
                     {"line ends as they are, a bell and a backspace as glyphs", {"\a\b\r\n"}, "??\r\n"},
                     {"every byte above 127 as ?", {"A\xe9\xa0\xff\x80\x85\x9b"}, "A??????"},
                     {"no UTF-8 sequences are gathered", {"\xc3\xa9", "\xe2", "\x82\xac"}, "?????"},
                 });
  }
  for (int code = 128; code < 256; ++code)
    EXPECT_EQ(Shown(Mapped(RulesOf("C"), {std::string(1, static_cast<char>(code))})), "?") << code;

  // A real single-byte set keeps its characters; its C1 controls are "?",
  // and a glyph it has (the pilcrow of code 20) is its own byte.
  if (setlocale(LC_CTYPE, "de_DE.ISO-8859-1") == nullptr) GTEST_SKIP() << "de_DE.ISO-8859-1 is not installed";
  CharacterRules latin1 = RulesOf("de_DE.ISO-8859-1");
  EXPECT_FALSE(latin1.utf8);
  ExpectMapped(latin1,
               {
                   {"letters and signs above 159 as they are, C1 controls as ?",
                    {"A\xe9\xa0\xff\x80\x85\x9b"},
                    "A\xe9\xa0\xff???"},
                   {"glyphs the set has as its bytes, the others as ?", {"\x14\x15\x01\x1b"}, "\xb6\xa7??"},
               });
}

// Whatever the bytes, the terminal gets printable characters and the line
// ends, never another control: in UTF-8 strict UTF-8 with no C1 control.
TEST_F(CharacterRulesTest, NoOtherControlByteIsEverSent) {
  std::mt19937 random(11);
  std::string bytes;
  for (int i = 0; i < 20000; ++i) bytes += static_cast<char>(random() % 256);
  for (const char* locale : {"C.UTF-8", "C"}) {
    CharacterRules rules = RulesOf(locale);
    std::string sent = Mapped(rules, {bytes.substr(0, 7001), bytes.substr(7001)});
    auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(sent[index]); };
    for (std::size_t at = 0; at < sent.size();) {
      unsigned char byte = byteAt(at);
      if (byte < 0x20 || byte == 0x7f) {
        ASSERT_TRUE(byte == '\r' || byte == '\n') << locale << ": control " << int(byte) << " at " << at;
        ++at;
        continue;
      }
      if (byte < 0x80) {
        ++at;
        continue;
      }
      if (!rules.utf8) {
        ASSERT_GE(byte, 0xa0) << locale << ": C1 control at " << at;
        ++at;
        continue;
      }
      int length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
      ASSERT_GT(length, 0) << "stray byte " << int(byte) << " at " << at;
      ASSERT_LE(at + static_cast<std::size_t>(length), sent.size());
      char32_t character = byte & (0x7f >> length);
      for (int i = 1; i < length; ++i) {
        ASSERT_EQ(byteAt(at + i) & 0xc0, 0x80) << "at " << at;
        character = (character << 6) | (byteAt(at + i) & 0x3f);
      }
      ASSERT_GE(character, 0xa0u) << "C1 control at " << at;
      at += static_cast<std::size_t>(length);
    }
  }
}

// A run stops before a byte whose text does not fit, and leaves the
// sequence in progress as it was, so the caller goes on after a flush.
TEST_F(CharacterRulesTest, ARunStopsBeforeTheFirstByteThatDoesNotFit) {
  CharacterRules rules = RulesOf("C.UTF-8");
  struct Case {
    const char* name;
    std::string run;
    std::size_t room;
    std::size_t taken;
    std::string written;
  };
  const Case cases[] = {
      {"no room", "ab", 0, 0, ""},
      {"ASCII up to the room", "abcd", 3, 3, "abc"},
      {"a glyph of three bytes needs them all", "ab\x01", 4, 2, "ab"},
      {"a sequence in progress takes no room", "a\xe2\x82", 1, 3, "a"},
      {"the cells of a broken sequence come with the byte that broke it",
       "\xe2\x82"
       "c",
       4, 2, ""},
      {"and fit together",
       "\xe2\x82"
       "c",
       5, 3, "Γéc"},
  };
  for (const Case& c : cases) {
    PartialSequence partial;
    std::string out(c.room, '\0');
    MappedRun mapped = platform::MapRun(rules, partial, c.run, out.data(), c.room);
    EXPECT_EQ(mapped.taken, c.taken) << c.name;
    EXPECT_EQ(Shown(out.substr(0, mapped.written)), Shown(c.written)) << c.name;
    // The rest, with room enough, gives what one run would have.
    std::string rest(c.run.size() * kMostTextOfAByte, '\0');
    MappedRun more = platform::MapRun(rules, partial, std::string_view(c.run).substr(mapped.taken),
                                      rest.data(), rest.size());
    char end[kMostTextOfAByte];
    std::string whole = out.substr(0, mapped.written) + rest.substr(0, more.written) +
                        std::string(end, platform::EndRun(rules, partial, end));
    EXPECT_EQ(Shown(whole), Shown(Mapped(rules, {c.run}))) << c.name;
  }
}

// Random bytes through rooms of random sizes, kMostTextOfAByte at least:
// every call takes a byte, and the pieces together are the one-run text.
TEST_F(CharacterRulesTest, PiecesInSmallRoomsMakeTheWholeText) {
  std::mt19937 random(5);
  std::string bytes;
  for (int i = 0; i < 5000; ++i)
    bytes += static_cast<char>(random() % 8 == 0 ? random() % 32 : 0x80 + random() % 128);
  for (const char* locale : {"C.UTF-8", "C"}) {
    CharacterRules rules = RulesOf(locale);
    PartialSequence partial;
    std::string pieces;
    std::string_view rest = bytes;
    while (!rest.empty()) {
      std::size_t room = kMostTextOfAByte + random() % 20;
      char out[kMostTextOfAByte + 20];
      MappedRun mapped = platform::MapRun(rules, partial, rest, out, room);
      ASSERT_GT(mapped.taken, 0u) << locale;
      ASSERT_LE(mapped.written, room) << locale;
      pieces.append(out, mapped.written);
      rest.remove_prefix(mapped.taken);
    }
    char end[kMostTextOfAByte];
    pieces.append(end, platform::EndRun(rules, partial, end));
    EXPECT_EQ(pieces, Mapped(rules, {bytes})) << locale;
  }
}

// The console's way through the rules: one byte at a time, the cells it
// completes and then whether it acts.
TEST_F(CharacterRulesTest, OneByteGivesTheCellsItCompletes) {
  CharacterRules rules = RulesOf("C.UTF-8");
  PartialSequence partial;
  auto cellsOf = [](const platform::MappedByte& mapped) {
    std::string text;
    for (std::uint8_t index = 0; index < mapped.count; ++index) {
      text.append(mapped.cells[index].bytes, mapped.cells[index].length);
      text += '|';
    }
    return text;
  };
  platform::MappedByte mapped = platform::MapByte(rules, partial, 0xf0);
  EXPECT_EQ(mapped.count, 0) << "a lead waits";
  mapped = platform::MapByte(rules, partial, 0x90);
  EXPECT_EQ(mapped.count, 0) << "so does a continuation";
  mapped = platform::MapByte(rules, partial, 0x8d);
  mapped = platform::MapByte(rules, partial, 0x01);
  EXPECT_EQ(cellsOf(mapped), "≡|É|ì|☺|") << "three cells broken, then the byte's own";
  EXPECT_FALSE(mapped.acts);
  platform::MapByte(rules, partial, 0xc3);
  mapped = platform::MapByte(rules, partial, '\n');
  EXPECT_EQ(cellsOf(mapped), "├|");
  EXPECT_TRUE(mapped.acts) << "the line feed acts after the broken cell";
  platform::MapByte(rules, partial, 0xc3);
  mapped = platform::BreakSequence(rules, partial);
  EXPECT_EQ(cellsOf(mapped), "├|");
  mapped = platform::BreakSequence(rules, partial);
  EXPECT_EQ(mapped.count, 0) << "nothing left to break";
}

}  // namespace
