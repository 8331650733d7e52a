// SPDX-License-Identifier: MIT
// Keyword choice: prefixes in any case against fixed-width fields.
#include "args/choice.h"

#include <gtest/gtest.h>

namespace {

TEST(MatchChoice, PrefixOfExactlyOneField) {
  struct Case {
    const char* value;
    std::int16_t width;
    const char* choices;
    std::int16_t want;
  };
  const Case cases[] = {
      {"hex", 4, "HEX OCT DEC ", 1},
      {"H", 4, "HEX OCT DEC ", 1},
      {"HE", 4, "HEX OCT DEC ", 1},
      {"o", 4, "HEX OCT DEC ", 2},
      {"OC", 4, "HEX OCT DEC ", 2},
      {"d", 4, "HEX OCT DEC ", 3},
      {"DEC", 4, "HEX OCT DEC ", 3},
      {"De", 4, "HEX OCT DEC ", 3},
      // The filling blank is part of the field.
      {"DEC ", 4, "HEX OCT DEC ", 3},
      {"X", 4, "HEX OCT DEC ", 0},
      {"EX", 4, "HEX OCT DEC ", 0},
      {"HEXA", 4, "HEX OCT DEC ", 0},
      {"HEX  ", 4, "HEX OCT DEC ", 0},
      {" HEX", 4, "HEX OCT DEC ", 0},
      {"", 4, "HEX OCT DEC ", -1},
      // Characters after the last whole field are never compared.
      {"X", 4, "HEX OCT DEC X", 0},
      {"", 4, "HEX OCT DEC X", -1},
      // A list shorter than the width has no fields.
      {"", 4, "HEX", 0},
      {"H", 4, "HEX", 0},
      {"", 4, "ON  ", 1},
      {"", 4, "", 0},
      // No preference for an exact match.
      {"ON", 4, "ON  ONCE", -1},
      {"ONC", 4, "ON  ONCE", 2},
      {"on  ", 4, "ON  ONCE", 1},
      {"b", 1, "ABC", 2},
      {"", 1, "ABC", -1},
      {"AB", 1, "ABC", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchChoice(c.value, c.width, c.choices), c.want)
        << "'" << c.value << "' in '" << c.choices << "' width " << c.width;
}

}  // namespace
