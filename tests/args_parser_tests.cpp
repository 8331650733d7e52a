// SPDX-License-Identifier: MIT
// Numbers and option lookup: TextToInt32's values and failure positions,
// FindOption's case-blind unique prefixes.
#include "args/parser.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Runs two tables of cases, one through the number conversion and one through the option lookup.
// Both functions report by return value alone: a conversion gives a value with a position, a
// lookup gives a row number or a code. No files or command line are needed, so each case stands by
// itself. A failed expectation prints the text that was tried, since the loop's line is the same
// for every case.
TEST(TextToInt32, DecimalAndHexadecimalWithFailurePositions) {
  struct Case {
    const char* text;
    std::int32_t value;
    // Zero for success, otherwise the character, counted from 1, where the conversion stopped.
    // When the text runs out it is one past the end: "-" gives 2 and "" gives 1.
    std::int16_t failure;
  };
  // A decimal magnitude may not pass INT32_MAX, even after a minus, so "-2147483648" fails at its
  // last digit, 11. Hexadecimal digits fill the 32 bits as they are: "$FFFFFFFF" is -1, and the
  // minus in "-$FFFFFFFF" turns that into 1.
  const Case cases[] = {
      {"0", 0, 0},
      {"42", 42, 0},
      {"-5", -5, 0},
      {"+7", 7, 0},
      {"  12", 12, 0},
      {"007", 7, 0},
      {"2147483647", INT32_MAX, 0},
      {"-2147483647", -INT32_MAX, 0},
      {"00000000002147483647", INT32_MAX, 0},
      {"2147483648", 0, 10},
      {"-2147483648", 0, 11},
      {"99999999999", 0, 10},
      {"$1F", 31, 0},
      {"$1f", 31, 0},
      {" +$ff", 255, 0},
      {"$7FFFFFFF", INT32_MAX, 0},
      {"$80000000", INT32_MIN, 0},
      {"$FFFFFFFF", -1, 0},
      {"$000000001", 1, 0},
      {"-$1", -1, 0},
      {"-$80000000", INT32_MIN, 0},
      {"-$FFFFFFFF", 1, 0},
      {"$100000000", 0, 10},
      {"$123456789", 0, 10},
      {"5K", 0, 2},
      {"1A", 0, 2},
      {"0x1F", 0, 2},
      {"12 ", 0, 3},
      {"1 2", 0, 2},
      {"", 0, 1},
      {"   ", 0, 4},
      {"-", 0, 2},
      {"+", 0, 2},
      {"$", 0, 2},
      {"-$", 0, 3},
      {"$G", 0, 2},
      {"1$", 0, 2},
      {"+-5", 0, 2},
      {"- 5", 0, 2},
      {"\t5", 0, 1},
  };
  for (const Case& c : cases) {
    Int32Conversion got = TextToInt32(c.text);
    EXPECT_EQ(got.value, c.value) << "'" << c.text << "'";
    EXPECT_EQ(got.failurePosition, c.failure) << "'" << c.text << "'";
  }
}

ArgEntry Row(const char* name, ArgKind kind) { return {kind, false, name, 0, ""}; }

TEST(FindOption, UniquePrefixInAnyCase) {
  const ArgEntry program[] = {
      Row("NUMBER", ArgKind::Number), Row("SKIP", ArgKind::Number), Row("CHARS", ArgKind::Switch),
      Row("FORMAT", ArgKind::Text),   Row("TEST", ArgKind::Switch),
  };
  const ArgEntry lists[] = {Row("LIST", ArgKind::Switch), Row("LISTALL", ArgKind::Switch)};
  struct Case {
    const char* typed;
    const ArgEntry* table;
    std::int16_t rows;
    // The row counted from 1, 0 when no name begins with the typed text, -1 when several do. An
    // empty text fits every name and gives -1 too.
    std::int16_t want;
  };
  const Case cases[] = {
      {"N", program, 5, 1},
      {"n", program, 5, 1},
      {"nu", program, 5, 1},
      {"NUMBER", program, 5, 1},
      {"number", program, 5, 1},
      {"NUMBERS", program, 5, 0},
      {"S", program, 5, 2},
      {"c", program, 5, 3},
      {"F", program, 5, 4},
      {"format", program, 5, 4},
      {"T", program, 5, 5},
      {"X", program, 5, 0},
      {"UMBER", program, 5, 0},
      {"NUMBERXYZ", program, 5, 0},
      {"", program, 5, -1},
      {"N", program, 0, 0},
      // No preference for an exact match.
      {"LIST", lists, 2, -1},
      {"list", lists, 2, -1},
      {"L", lists, 2, -1},
      {"LISTA", lists, 2, 2},
      {"listall", lists, 2, 2},
      {"LISTALLX", lists, 2, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindOption(c.typed, c.table, c.rows), c.want) << "'" << c.typed << "'";
}

}  // namespace
