#include "args/choice.h"

std::int16_t MatchChoice(const CountedString<255>&, std::int16_t, const CountedString<255>&) {
  return 0;
}
