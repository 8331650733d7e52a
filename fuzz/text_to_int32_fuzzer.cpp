// SPDX-License-Identifier: MIT
// TextToInt32 on any text, against a reading of the same rules in 64-bit
// arithmetic: optional blanks, an optional sign, "$" for hexadecimal, at
// least one digit and nothing behind the last; decimal magnitudes up to
// 2147483647, hexadecimal values of 32 bits read as two's complement and
// negated modulo 2^32; on failure the value 0 and the 1-based position where
// reading stopped.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "args/parser.h"
#include "fuzz_support.h"

namespace {

struct Reference {
  std::int64_t value;
  std::int64_t failurePosition;
};

int DigitOf(char character, int base) {
  int digit = -1;
  if (character >= '0' && character <= '9') digit = character - '0';
  if (character >= 'a' && character <= 'f') digit = character - 'a' + 10;
  if (character >= 'A' && character <= 'F') digit = character - 'A' + 10;
  return digit < base ? digit : -1;
}

Reference Read(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  const std::int64_t limit = base == 10 ? 2147483647 : 4294967295;
  if (at == text.size()) return {0, static_cast<std::int64_t>(at) + 1};
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    int digit = DigitOf(text[at], base);
    if (digit < 0) return {0, static_cast<std::int64_t>(at) + 1};
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return {0, static_cast<std::int64_t>(at) + 1};
  }
  if (base == 10) return {negative ? -magnitude : magnitude, 0};
  std::int64_t bits = negative ? (4294967296 - magnitude) % 4294967296 : magnitude;
  return {bits >= 2147483648 ? bits - 4294967296 : bits, 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The failure position is 16-bit; the program's texts hold at most 255
  // characters.
  if (size > 32766) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Int32Conversion got = TextToInt32(text);
  Reference want = Read(text);
  if (got.failurePosition != want.failurePosition) fuzz::Fail("failure position differs from the reference");
  if (got.value != want.value) fuzz::Fail("value differs from the reference");
  return 0;
}
