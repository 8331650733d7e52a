// SPDX-License-Identifier: MIT
// The position counter's conversion, out of the lines' loop.
#include "dump/line_render_position.h"

namespace line_render {

PositionText PositionAt(std::int64_t value) {
  PositionText text;
  std::int64_t shown = value < 0 ? 0 : value;
  std::int64_t low = shown % kLowDigitsLimit;
  std::int64_t high = shown / kLowDigitsLimit;

  std::uint64_t digits = 0;
  for (std::int64_t rest = low, place = 0; place < 8; ++place, rest /= 10)
    digits |= static_cast<std::uint64_t>(rest % 10) << (8 * place);
  text.lowDigits = digits + kDigitBias;

  char reversed[sizeof text.highDigits];
  int count = 0;
  for (std::int64_t rest = high; rest != 0; rest /= 10)
    reversed[count++] = static_cast<char>('0' + rest % 10);
  for (int i = 0; i < count; ++i) text.highDigits[i] = reversed[count - 1 - i];
  text.highCount = count;

  // The low digits' width, the units always counting, and the next power of
  // ten.
  int width = 1;
  std::int64_t power = 10;
  for (; width < kPositionWidth && power <= low; power *= 10) ++width;
  bool blanksInFront = high == 0 && width < kPositionWidth;
  text.subtrahend = kBiasToCharacters + (blanksInFront ? kZeroToBlank << (8 * width) : 0);
  // A step below 0 or one that would pass the largest position converts.
  constexpr std::int64_t kLastHigh = kMostPosition / kLowDigitsLimit;
  if (value < 0 || value > kMostPosition - kLineBytes) {
    text.limit = kLeastPosition;
  } else if (blanksInFront) {
    text.limit = power;
  } else {
    text.limit = high < kLastHigh ? (high + 1) * kLowDigitsLimit : kMostPosition;
  }
  text.value = value;
  return text;
}

}  // namespace line_render
