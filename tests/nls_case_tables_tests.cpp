// SPDX-License-Identifier: MIT
// Case tables: the built-in values, the rebuild from country data for each
// version, the locale's country data, and collation.
#include "nls/case_tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

#include "nls/environment.h"
#include "platform/process/country.h"
#include "test_support.h"

namespace {

using platform::DosVersion;

// Checks case mapping and collation under country data chosen by the test or taken from the host's
// locale. A test puts country data in force, rebuilds the tables from it, and only then asks for
// characters, strings or comparisons. The fixture supplies a case map and weights that change
// nothing, and a test passes its own arrays where it needs a particular country. Tables, country
// data and locale are shared by the whole process, so teardown has to put them back for the next
// test.
struct CountryFixture : ::testing::Test {
  void SetUp() override {
    // Entry 0 stands for code 128, so each code maps to itself: entry 105 holds 233 (0xE9). Codes
    // below 128 have no entry in a case map.
    for (int code = 0; code < 128; ++code) identityMap[code] = static_cast<std::uint8_t>(code + 128);
    for (int code = 0; code < 256; ++code) identityWeights[code] = static_cast<std::uint8_t>(code);
  }
  void TearDown() override {
    platform::UseLocaleCountryData();
    // Below 3.00 the tables are the built-in ones again.
    UseVersion({2, 11});
  }
  // Rebuilds the tables from the given country data.
  void UseVersion(DosVersion version) { UseVersion(version, identityMap, identityWeights); }
  void UseVersion(DosVersion version, const std::uint8_t (&caseMap)[128]) {
    UseVersion(version, caseMap, identityWeights);
  }
  // The other two overloads end here, filling in the identity arrays for what the caller leaves
  // out.
  static void UseVersion(DosVersion version, const std::uint8_t (&caseMap)[128],
                         const std::uint8_t (&weights)[256]) {
    // The data must be set before the rebuild, which derives the tables from whatever country data
    // is in force at that moment.
    platform::UseCountryData(version, caseMap, weights);
    InitCountryTables();
  }

  std::uint8_t identityMap[128];
  std::uint8_t identityWeights[256];
};

CountedString<255> Text(std::string_view text) { return CountedString<255>(text); }

using BuiltInTables = CountryFixture;

// Upper and lower forms are listed separately because the two mappings are not inverses: 0x82 goes
// up to 0x45, but 0x45 goes down to 0x65.
TEST_F(BuiltInTables, MapCharactersOfCodePage865) {
  UseVersion({2, 11});
  struct Case {
    const char* name;
    std::uint8_t code;
    std::uint8_t upper;
    std::uint8_t lower;
  };
  // The codes 0x40, 0x5B, 0x60 and 0x7B lie directly outside A..Z and a..z, so a range test that
  // is off by one shows up here.
  const Case cases[] = {
      {"a", 0x61, 0x41, 0x61},
      {"A", 0x41, 0x41, 0x61},
      {"z", 0x7A, 0x5A, 0x7A},
      {"Z", 0x5A, 0x5A, 0x7A},
      {"at sign", 0x40, 0x40, 0x40},
      {"bracket", 0x5B, 0x5B, 0x5B},
      {"backquote", 0x60, 0x60, 0x60},
      {"brace", 0x7B, 0x7B, 0x7B},
      {"ae", 0x91, 0x92, 0x91},
      {"AE", 0x92, 0x92, 0x91},
      {"e acute", 0x82, 0x45, 0x82},
      {"E", 0x45, 0x45, 0x65},
      {"n tilde", 0xA4, 0xA4, 0xA4},
      {"N tilde", 0xA5, 0xA5, 0xA5},
      {"u umlaut", 0x81, 0x9A, 0x81},
      {"U umlaut", 0x9A, 0x9A, 0x81},
      {"c cedilla", 0x87, 0x80, 0x87},
      {"C cedilla", 0x80, 0x80, 0x87},
      {"a umlaut", 0x84, 0x8E, 0x84},
      {"A umlaut", 0x8E, 0x8E, 0x84},
      {"a ring", 0x86, 0x8F, 0x86},
      {"A ring", 0x8F, 0x8F, 0x86},
      {"o slash", 0x9B, 0x9D, 0x9B},
      {"O slash", 0x9D, 0x9D, 0x9B},
      {"o umlaut", 0x94, 0x99, 0x94},
      {"O umlaut", 0x99, 0x99, 0x94},
      {"f hook", 0x9F, 0x9E, 0x9F},
      {"peseta", 0x9E, 0x9E, 0x9F},
      {"ordinal a", 0xA6, 0xA7, 0xA6},
      {"ordinal o", 0xA7, 0xA7, 0xA6},
      {"not reversed", 0xA9, 0xAA, 0xA9},
      {"not", 0xAA, 0xAA, 0xA9},
      {"y umlaut", 0x98, 0x59, 0x98},
      {"E acute", 0x90, 0x90, 0x90},
      {"a acute", 0xA0, 0xA0, 0xA0},
      {"sharp s", 0xE1, 0xE1, 0xE1},
      {"control", 0x1B, 0x1B, 0x1B},
      {"FF", 0xFF, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperChar(c.code), c.upper) << c.name;
    EXPECT_EQ(LowerChar(c.code), c.lower) << c.name;
  }
  // A code that shares its upper-case form with a lower code is not restored.
  EXPECT_EQ(LowerChar(UpperChar(0x82)), 0x65);
  EXPECT_EQ(LowerChar(UpperChar(0x83)), 0x61);
}

TEST_F(BuiltInTables, CollateCodePage865) {
  UseVersion({2, 11});
  struct Case {
    const char* name;
    std::string s1;
    std::string s2;
    // Positions count from 1, and comparing begins at this one in both strings.
    std::uint8_t start;
    // At most this many characters are compared; 255 covers the longest possible string.
    std::uint8_t count;
    // 0 when s1 comes first, 1 when both count as equal, 2 when s1 comes later.
    std::uint8_t want;
  };
  const std::string long200(200, 'M');
  // Position 200 holds M in one string and Z in the other, which gives 0. Comparing from any
  // earlier position would meet M against A first and give 2.
  std::string differsAt200(199, 'A');
  differsAt200 += 'Z';
  // Where the compared parts agree, the string that runs out first is the smaller, unless the
  // count ends the comparison before that. A start beyond only one string decides even with count
  // 0: "A" against "ABC" from 3 gives 0, while count 0 from 1 gives 1.
  const Case cases[] = {
      {"case-blind equal", "abc", "ABC", 1, 255, 1},
      {"last character smaller", "abc", "ABD", 1, 255, 0},
      {"shorter first", "AB", "ABC", 1, 255, 0},
      {"longer first", "ABC", "AB", 1, 255, 2},
      {"count covers the shorter", "AB", "ABC", 1, 2, 1},
      {"count 0", "AB", "ABC", 1, 0, 1},
      {"start 0 counts as 1", "abc", "ABD", 0, 255, 0},
      {"start beyond s1 only", "A", "ABC", 3, 255, 0},
      {"start beyond s1 only, count 0", "A", "ABC", 3, 0, 0},
      {"start beyond both", "X", "Y", 5, 255, 1},
      {"start beyond s2 only", "ABC", "A", 3, 255, 2},
      {"both end before the start", "AB", "AC", 3, 255, 1},
      {"start passes over a difference", "XBC", "YBC", 2, 255, 1},
      {"Z before AE", "Z", "\x92", 1, 255, 0},
      {"AE before O slash", "\x92", "\x9D", 1, 255, 0},
      {"O slash before A ring", "\x9D", "\x8F", 1, 255, 0},
      {"A ring after Z", "\x8F", "Z", 1, 255, 2},
      {"ae and a umlaut alike", "\x91", "\x84", 1, 255, 1},
      {"bracket and parenthesis alike", "[", "(", 1, 255, 1},
      {"U umlaut as Y", "\x9A", "Y", 1, 255, 1},
      {"e acute as E", "\x82", "e", 1, 255, 1},
      {"backslash as slash", "\\", "/", 1, 255, 1},
      {"long against empty", long200, "", 1, 255, 2},
      {"start 200 passes over 199", long200, differsAt200, 200, 255, 0},
      {"empty against empty", "", "", 1, 255, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CollateCompare(Text(c.s1), Text(c.s2), c.start, c.count), c.want) << c.name;
}

TEST_F(BuiltInTables, MapWholeStrings) {
  UseVersion({2, 11});
  EXPECT_EQ(UpperString(Text("")).Length(), 0);
  EXPECT_EQ(UpperString(Text("data.bin \x91\x82")), "DATA.BIN \x92\x45");
  // The way back is not the first input: 0x82 became a plain E, which lowers to 0x65.
  EXPECT_EQ(LowerString(Text("DATA.BIN \x92\x45")), "data.bin \x91\x65");
  // 255 characters fill the string to its capacity, so a loop that stops short or wraps its 8-bit
  // index would be noticed.
  CountedString<255> full = Text(std::string(255, 'q'));
  EXPECT_EQ(UpperString(full), std::string(255, 'Q'));
  EXPECT_EQ(LowerString(UpperString(full)), std::string(255, 'q'));
}

using VersionCases = CountryFixture;

// The arrays differ visibly from the built-in tables, so each expectation tells which source the
// rebuild used for that version.
TEST_F(VersionCases, RebuildWhatTheVersionOffers) {
  // A country with Latin-1 style letters: E0..FE upper-case to C0..DE (but
  // F7), and weights that run backwards.
  std::uint8_t latinMap[128];
  std::uint8_t backwards[256];
  for (int code = 128; code < 256; ++code) {
    bool letter = code >= 0xE0 && code <= 0xFE && code != 0xF7;
    // Small letters lie 0x20 above their capitals: 0xE9 becomes 0xC9. All other codes keep their
    // value.
    latinMap[code - 128] = static_cast<std::uint8_t>(letter ? code - 0x20 : code);
  }
  // Code 1 weighs 254 and code 2 weighs 253, so "\x01" sorts after "\x02" as soon as these weights
  // are used.
  for (int code = 0; code < 256; ++code) backwards[code] = static_cast<std::uint8_t>(255 - code);

  struct Case {
    const char* name;
    DosVersion version;
    // The country's case map counts from 3.00 on.
    bool countryCase;
    // The country's weights count only from 3.30 on, so 3.00 to 3.29 combine the country's case
    // map with the built-in weights.
    bool countryWeights;
  };
  const Case cases[] = {
      {"2.11", {2, 11}, false, false}, {"3.00", {3, 0}, true, false}, {"3.29", {3, 29}, true, false},
      {"3.30", {3, 30}, true, true},   {"4.00", {4, 0}, true, true},  {"5.00", {5, 0}, true, true},
  };
  for (const Case& c : cases) {
    UseVersion(c.version, latinMap, backwards);
    EXPECT_EQ(UpperChar(0xE9), c.countryCase ? 0xC9 : 0xE9) << c.name;
    EXPECT_EQ(LowerChar(0xC9), c.countryCase ? 0xE9 : 0xC9) << c.name;
    // 0x82 and 0x92 lie outside the letters of latinMap, so under the country's map they stay as
    // they are, and the built-in pairs must be gone.
    EXPECT_EQ(UpperChar(0x82), c.countryCase ? 0x82 : 0x45) << c.name;
    EXPECT_EQ(LowerChar(0x92), c.countryCase ? 0x92 : 0x91) << c.name;
    // a..z follow the fixed rule whatever the country says.
    EXPECT_EQ(UpperChar('q'), 'Q') << c.name;
    EXPECT_EQ(LowerChar('Q'), 'q') << c.name;
    // The weights of the country cover all 256 codes, control codes included.
    EXPECT_EQ(CollateCompare(Text("\x01"), Text("\x02"), 1, 255), c.countryWeights ? 2 : 0) << c.name;
    // With the backward weights a weighs 158 and A weighs 190, so a comes first. The built-in
    // weights make the two equal.
    EXPECT_EQ(CollateCompare(Text("a"), Text("A"), 1, 255), c.countryWeights ? 0 : 1) << c.name;
  }
}

// Several codes share one upper-case form here, so the lower table has to choose one of them, and
// it takes the lowest.
TEST_F(VersionCases, LowestCodeBecomesTheSharedLowerForm) {
  std::uint8_t sharedMap[128];
  for (int code = 128; code < 256; ++code) sharedMap[code - 128] = static_cast<std::uint8_t>(code);
  sharedMap[0x83 - 128] = 'A';
  sharedMap[0x85 - 128] = 'A';
  sharedMap[0xC2 - 128] = 0xC1;
  sharedMap[0xC0 - 128] = 0xC1;
  sharedMap[0xC4 - 128] = 0xC1;
  UseVersion({5, 0}, sharedMap);
  EXPECT_EQ(UpperChar(0x83), 'A');
  EXPECT_EQ(UpperChar(0x85), 'A');
  // 0x83 and 0x85 also go up to A, yet the way down from A stays with the ASCII letter.
  EXPECT_EQ(LowerChar('A'), 'a');
  // 0xC0, 0xC2 and 0xC4 all go up to 0xC1, and 0xC0 is the lowest of them.
  EXPECT_EQ(LowerChar(0xC1), 0xC0);
  EXPECT_EQ(UpperChar(0xC4), 0xC1);
}

TEST_F(VersionCases, ControlCodesMapToThemselves) {
  // A country whose case map sends codes to control codes must not reach
  // entries 0..31.
  std::uint8_t wildMap[128];
  // The remainder runs through 0..31 four times, so every control code is the target of four high
  // codes; 0xE9 (233), for one, goes to 9.
  for (int code = 128; code < 256; ++code) wildMap[code - 128] = static_cast<std::uint8_t>(code % 32);
  UseVersion({5, 0}, wildMap);
  for (int code = 0; code < 32; ++code) {
    EXPECT_EQ(UpperChar(static_cast<std::uint8_t>(code)), code) << "code " << code;
    EXPECT_EQ(LowerChar(static_cast<std::uint8_t>(code)), code) << "code " << code;
  }
}

// The case tables and the name lookup follow one upper-case rule, the
// country data's: whatever the case map of the codes 128..255, UpperChar of
// every code is platform::CountryUpper of it, and a name upper-cased through
// UpperString finds the file of that upper-case form exactly when the map
// makes it one.
TEST_F(VersionCases, TablesAndNameLookupFollowOneUpperCaseRule) {
  struct Case {
    const char* name;
    std::uint8_t code;  // the country's case map sends it to upper
    std::uint8_t upper;
    std::string entry;  // the file in the folder
    std::string typed;  // the name before UpperString
    std::string wantUpper;
    bool found;
  };
  // In the first case 0xE9 stays itself, so the typed name cannot meet the file spelled with 0xC9.
  // In the others both spellings reach the same upper-case form, in the last one plain ETE.BIN.
  const Case cases[] = {
      {"no other case", 0xE9, 0xE9, "\xC9t\xC9.bin", "\xE9t\xE9.bin", "\xE9T\xE9.BIN", false},
      {"to its capital", 0xE9, 0xC9, "\xC9t\xC9.bin", "\xE9t\xE9.bin", "\xC9T\xC9.BIN", true},
      {"the capital typed", 0xE9, 0xC9, "\xE9t\xE9.bin", "\xC9t\xC9.bin", "\xC9T\xC9.BIN", true},
      {"to an ASCII letter", 0xE9, 'E', "ete.bin", "\xE9t\xE9.bin", "ETE.BIN", true},
  };
  for (const Case& c : cases) {
    std::uint8_t caseMap[128];
    for (int code = 128; code < 256; ++code) caseMap[code - 128] = static_cast<std::uint8_t>(code);
    caseMap[c.code - 128] = c.upper;
    // This sets the data that CountryUpper consults and rebuilds the tables behind UpperChar, so
    // the loop compares two separate paths to one rule.
    UseVersion({5, 0}, caseMap);
    for (int code = 0; code < 256; ++code)
      EXPECT_EQ(UpperChar(static_cast<std::uint8_t>(code)),
                platform::CountryUpper(static_cast<std::uint8_t>(code)))
          << c.name << " code " << code;
    // A new folder for each case keeps the file of an earlier one from answering the lookup.
    test_support::TempDir folder;
    test_support::WriteFile(folder.File(c.entry), "data");
    CountedString<255> upper = UpperString(Text(c.typed));
    EXPECT_EQ(upper, c.wantUpper) << c.name;
    // The folder's path goes in front after the upper-casing, so only the entry's name has passed
    // through the case map.
    EXPECT_EQ(FileExists(Text(folder.DosPath() + std::string(upper.View()))), c.found) << c.name;
  }
}

// The locale's country data, as the program sees it after start-up.
struct LocaleCountry : CountryFixture {
  void SetUp() override {
    CountryFixture::SetUp();
    // A null locale argument only queries the current setting.
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // The name is copied because a later setlocale call may overwrite the string it returned.
    saved = current == nullptr ? "C" : current;
  }
  void TearDown() override {
    // The locale goes back first, since the base teardown reads country data from the locale in
    // force.
    std::setlocale(LC_CTYPE, saved.c_str());
    CountryFixture::TearDown();
  }
  std::string saved;
};

TEST_F(LocaleCountry, UnicodeAndCLocalesChangeOnlyAsciiLetters) {
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    // A locale that is not installed is passed over; "C" exists on every host, so the loop always
    // checks something.
    if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
    platform::UseLocaleCountryData();
    platform::DosVersion version = platform::QueryDosVersion();
    EXPECT_EQ(version.major, 5) << locale;
    EXPECT_EQ(version.minor, 0) << locale;
    // The weights begin two bytes into the sequence; past them the index is the character code
    // itself.
    const std::uint8_t* weights = platform::CollatingSequence() + 2;
    for (int code = 128; code < 256; ++code) {
      EXPECT_EQ(platform::CountryCaseMap(static_cast<std::uint8_t>(code)), code) << locale;
      EXPECT_EQ(weights[code], code) << locale;
    }
    EXPECT_EQ(weights[0x61], 'A') << locale;
    EXPECT_EQ(weights[0x5B], '[') << locale;
    // Up to here only the platform's data was checked. The program's own tables follow it only
    // after this rebuild.
    InitCountryTables();
    // A UTF-8 file name keeps the bytes of its national letters.
    EXPECT_EQ(UpperString(Text("donn\xC3\xA9"
                               "es.bin")),
              "DONN\xC3\xA9"
              "ES.BIN")
        << locale;
    // The built-in tables would give 0x45 here, so this also shows that they have been replaced.
    EXPECT_EQ(UpperChar(0x82), 0x82) << locale;
    EXPECT_EQ(CollateCompare(Text("abc"), Text("ABC"), 1, 255), 1) << locale;
    // Z weighs 0x5A and 0x92 weighs its own code, so Z comes first.
    EXPECT_EQ(CollateCompare(Text("Z"), Text("\x92"), 1, 255), 0) << locale;
  }
}

TEST_F(LocaleCountry, SingleByteLocaleFollowsToupper) {
  const char* found = nullptr;
  for (const char* locale :
       {"en_US.ISO-8859-1", "de_DE.ISO-8859-1", "fr_FR.ISO-8859-1", "en_US.iso88591", "de_DE"}) {
    // MB_CUR_MAX depends on the locale just set, so it is asked only after setlocale succeeds. It
    // rejects a name such as de_DE where the host has it with a multibyte encoding; the fixture's
    // teardown undoes the attempts.
    if (std::setlocale(LC_CTYPE, locale) != nullptr && MB_CUR_MAX == 1) {
      found = locale;
      break;
    }
  }
  if (found == nullptr) GTEST_SKIP() << "no single-byte locale installed";
  platform::UseLocaleCountryData();
  const std::uint8_t* weights = platform::CollatingSequence() + 2;
  for (int code = 128; code < 256; ++code) {
    // toupper takes the code as an int from 128 to 255; a negative char value would be outside its
    // domain.
    EXPECT_EQ(platform::CountryCaseMap(static_cast<std::uint8_t>(code)), std::toupper(code))
        << found << " code " << code;
    // A letter weighs as much as its capital, so both cases collate alike.
    EXPECT_EQ(weights[code], std::toupper(code)) << found << " code " << code;
  }
  InitCountryTables();
  // In Latin-1 these two codes are the small and capital e acute, so the rebuilt tables must pair
  // them in both directions.
  EXPECT_EQ(UpperChar(0xE9), 0xC9) << found;
  EXPECT_EQ(LowerChar(0xC9), 0xE9) << found;
}

}  // namespace
