// SPDX-License-Identifier: MIT
// Golden checksums of the dumps of large generated inputs: every radix, with
// and without the character-name line, repeats and SKIP, on every rendering
// path the machine has. They are change detectors, recorded from the
// program's own output: they say that a change, speed work included, left
// the dump as it was, not that it was right. What checks that is
// independent of the program: the reference layout of a line
// (dump_reference.h) and the scan's model (ReferenceDump in
// dump_fast_path_tests.cpp), which the render path, engine and fast path
// tests compare the program with.
#include "dump/driver.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "dump_run.h"

namespace {

// A fixed generator, so the inputs are the same on every machine.
struct XorShift {
  std::uint64_t state;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  XorShift generator{seed};
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator.Next() >> 56);
  return bytes;
}

// Runs of equal lines between random stretches, cut at odd places, so that
// held-back lines, notes and partial repeats all occur.
std::string RepeatingBytes(std::size_t size, std::uint64_t seed) {
  XorShift generator{seed};
  std::string bytes;
  while (bytes.size() < size) {
    std::uint64_t pick = generator.Next();
    std::size_t length = 1 + (pick >> 40) % 700;
    if (pick & 1) {
      bytes.append(length, static_cast<char>((pick >> 8) & 0x3));
    } else {
      for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(generator.Next() >> 56);
    }
  }
  bytes.resize(size);
  return bytes;
}

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char byte : bytes) {
    hash ^= static_cast<std::uint8_t>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string DumpOf(const std::string& input, std::int32_t count, std::int32_t skip, bool showChars,
                   std::int16_t radix) {
  RunSettings settings{};
  settings.count = count;
  settings.skip = skip;
  settings.showChars = showChars;
  settings.radix = radix;
  return dump_run::DumpOf(input, settings);
}

// Every rendering path the machine has writes these same bytes.
class DumpGolden : public dump_run::EveryRenderPath {};

TEST_P(DumpGolden, LargeInputsKeepTheirChecksums) {
  struct Case {
    const char* what;
    bool repeating;
    std::size_t size;
    std::int32_t count;
    std::int32_t skip;
    bool showChars;
    std::int16_t radix;
    std::uint64_t size_of_dump;
    std::uint64_t checksum;
  };
  const Case cases[] = {
#include "dump_golden_cases.inc"
  };
  for (const Case& c : cases) {
    std::string input = c.repeating ? RepeatingBytes(c.size, 0x9E3779B97F4A7C15ull + c.size)
                                    : RandomBytes(c.size, 0x243F6A8885A308D3ull + c.size);
    std::string dump = DumpOf(input, c.count, c.skip, c.showChars, c.radix);
    if (dump.size() == c.size_of_dump && Fnv1a(dump) == c.checksum) continue;
    // The line to record, should the change of output be intended.
    std::printf("      {\"%s\", %s, %zu, %" PRId32 ", %" PRId32 ", %s, %d, %zu, 0x%016" PRIx64 "ull},\n",
                c.what, c.repeating ? "true" : "false", c.size, c.count, c.skip,
                c.showChars ? "true" : "false", c.radix, dump.size(), Fnv1a(dump));
    EXPECT_EQ(dump.size(), c.size_of_dump) << c.what;
    EXPECT_EQ(Fnv1a(dump), c.checksum) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, DumpGolden, ::testing::ValuesIn(kRenderPaths),
                         dump_run::RenderPathTestName);

}  // namespace
