// SPDX-License-Identifier: MIT
// The host locale, loaded from the environment at first need: which
// environment names answer the country data without loading anything, and
// that the first query that needs the locale's tables loads it. Each case
// runs in a child of its own, since the locale is the whole process's.
#include "platform/process/host_locale.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/console/character_rules.h"
#include "platform/process/country.h"

namespace {

// Exit codes of the children: 0 when every check held.
enum Check { kHeld = 0, kWrongAnswer = 1, kLoaded = 2, kNotLoaded = 3, kWrongCase = 4 };

bool CurrentLocaleIs(const char* name) {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  return current != nullptr && std::strcmp(current, name) == 0;
}

void SetOnly(const char* variable, const char* value) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(name);
  if (variable != nullptr) setenv(variable, value, 1);
}

struct NameCase {
  const char* variable;  // nullptr: none of the three is set
  const char* value;
  bool noHighLetters;
};

// The names whose character set has no letters among 128..255 are known
// from the name alone; any other needs the locale's tables.
TEST(HostLocaleDeathTest, NamesThatAnswerWithoutLoading) {
  const NameCase cases[] = {
      {nullptr, "", true},
      {"LANG", "C", true},
      {"LANG", "POSIX", true},
      {"LANG", "C.UTF-8", true},
      {"LANG", "en_US.utf8", true},
      {"LC_CTYPE", "de_DE.UTF-8@euro", true},
      {"LC_ALL", "xx_YY.Utf8", true},
      {"LC_ALL", "", true},  // empty: as if unset
      {"LANG", "de_DE.ISO-8859-1", false},
      {"LANG", "de_DE", false},
      {"LANG", "german", false},
      {"LANG", "en_US.UTF-16", false},
      {"LANG", "en_US.utf8x", false},
      {"LANG", "utf8", false},
  };
  for (const NameCase& c : cases) {
    auto child1 = [&] {
      SetOnly(c.variable, c.value);
      std::setlocale(LC_CTYPE, "C");
      platform::DeferHostLocale();
      if (platform::DeferredLocaleHasNoHighLetters() != c.noHighLetters) _exit(kWrongAnswer);
      if (!CurrentLocaleIs("C")) _exit(kLoaded);
      _exit(kHeld);
    };
    EXPECT_EXIT(child1(), ::testing::ExitedWithCode(kHeld), "")
        << (c.variable == nullptr ? "(none)" : c.variable) << "=" << c.value;
  }
}

// LC_ALL wins over LC_CTYPE, which wins over LANG.
TEST(HostLocaleDeathTest, TheFirstVariableSetNamesTheLocale) {
  auto child2 = [&] {
    SetOnly("LANG", "de_DE.ISO-8859-1");
    setenv("LC_ALL", "C.UTF-8", 1);
    platform::DeferHostLocale();
    _exit(platform::DeferredLocaleHasNoHighLetters() ? kHeld : kWrongAnswer);
  };
  EXPECT_EXIT(child2(), ::testing::ExitedWithCode(kHeld), "");
  auto child3 = [&] {
    SetOnly("LC_CTYPE", "de_DE.ISO-8859-1");
    setenv("LANG", "C.UTF-8", 1);
    platform::DeferHostLocale();
    _exit(platform::DeferredLocaleHasNoHighLetters() ? kWrongAnswer : kHeld);
  };
  EXPECT_EXIT(child3(), ::testing::ExitedWithCode(kHeld), "");
}

// In a UTF-8 locale the case map needs nothing loaded; the character rules
// load the locale, and from then on it is the environment's.
TEST(HostLocaleDeathTest, TheCharacterRulesLoadIt) {
  auto child4 = [&] {
    SetOnly("LC_ALL", "C.UTF-8");
    std::setlocale(LC_CTYPE, "C");
    platform::DeferHostLocale();
    platform::UseLocaleCountryData();
    if (platform::CountryCaseMap(0xE9) != 0xE9) _exit(kWrongCase);
    if (!CurrentLocaleIs("C")) _exit(kLoaded);
    if (!platform::LocaleCharacterRules().utf8) _exit(kWrongAnswer);
    if (!CurrentLocaleIs("C.UTF-8")) _exit(kNotLoaded);
    if (platform::DeferredLocaleHasNoHighLetters()) _exit(kWrongAnswer);
    _exit(kHeld);
  };
  EXPECT_EXIT(child4(), ::testing::ExitedWithCode(kHeld), "");
}

// A single-byte locale's case map comes from its tables, loaded at the
// first code that needs them.
TEST(HostLocaleDeathTest, ASingleByteLocaleIsLoadedForTheCaseMap) {
  const char* found = nullptr;
  for (const char* locale : {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "fr_FR.ISO-8859-1"}) {
    if (std::setlocale(LC_CTYPE, locale) != nullptr && MB_CUR_MAX == 1) {
      found = locale;
      break;
    }
  }
  std::setlocale(LC_CTYPE, "C");
  if (found == nullptr) GTEST_SKIP() << "no single-byte locale installed";
  auto child5 = [&] {
    SetOnly("LC_ALL", found);
    platform::DeferHostLocale();
    platform::UseLocaleCountryData();
    if (!CurrentLocaleIs("C")) _exit(kLoaded);
    if (platform::CountryCaseMap(0xE9) != 0xC9) _exit(kWrongCase);
    if (!CurrentLocaleIs(found)) _exit(kNotLoaded);
    _exit(kHeld);
  };
  EXPECT_EXIT(child5(), ::testing::ExitedWithCode(kHeld), "") << found;
}

// Without the deferral (a test that sets the locale itself) nothing here
// touches the process's locale.
TEST(HostLocaleDeathTest, NothingDeferredLeavesTheLocaleAlone) {
  auto child6 = [&] {
    SetOnly("LC_ALL", "C.UTF-8");
    std::setlocale(LC_CTYPE, "C");
    platform::LoadHostLocale();
    if (platform::DeferredLocaleHasNoHighLetters()) _exit(kWrongAnswer);
    if (platform::LocaleCharacterRules().utf8) _exit(kLoaded);
    _exit(CurrentLocaleIs("C") ? kHeld : kLoaded);
  };
  EXPECT_EXIT(child6(), ::testing::ExitedWithCode(kHeld), "");
}

}  // namespace
