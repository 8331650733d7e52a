// SPDX-License-Identifier: MIT
// Keyword choice matching. The choices text is a row of fields of one width,
// each an upper-case keyword filled up with blanks ("HEX OCT DEC " in width
// 4); characters after the last whole field are ignored.
#include "args/choice.h"

#include <cassert>
#include <string_view>

#include "nls/case_tables.h"

std::int16_t MatchChoice(const CountedString<255>& value, std::int16_t width,
                         const CountedString<255>& choices) {
  assert(width >= 1 && "a keyword field is at least one character wide");
  if (width < 1) return 0;
  CountedString<255> typed = UpperString(value);
  // A value longer than a field matches none; the filling blanks of a field
  // take part in the comparison.
  if (typed.Length() > width) return 0;

  int fields = choices.Length() / width;
  std::int16_t result = 0;
  for (int field = 1; field <= fields; ++field) {
    std::string_view keyword =
        choices.View().substr(static_cast<std::size_t>((field - 1) * width), static_cast<std::size_t>(width));
    if (!keyword.starts_with(typed.View())) continue;
    if (result != 0) return -1;
    result = static_cast<std::int16_t>(field);
  }
  return result;
}
