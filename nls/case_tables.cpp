// SPDX-License-Identifier: MIT
// Country case mapping and collation. The program starts with built-in
// tables for code page 865; InitCountryTables rebuilds them from the
// operating system's country data as far as its version offers that data.
//
// Code page 865 (Nordic: Ae, O-slash and A-ring sort after Z) is the one the
// program was made for; the console's glyphs are code page 437's, these
// tables are 865's on purpose. They are what the program holds before
// start-up and all it has on a system too old to give country data. The
// host's locale comes in through start-up (platform/process/country.h), never by
// changing them.
#include "nls/case_tables.h"

#include <array>
#include <cstddef>

#include "platform/process/country.h"

namespace {

using Table = std::array<std::uint8_t, 256>;

struct CaseTables {
  Table upper;
  Table lower;
  Table collate;
};

struct Mapping {
  std::uint8_t code;
  std::uint8_t entry;
};

// Built-in upper-case forms besides a..z.
constexpr Mapping kBuiltInUpper[] = {
    {0x81, 0x9A}, {0x82, 0x45}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
    {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
    {0x97, 0x55}, {0x98, 0x59}, {0x9B, 0x9D}, {0x9F, 0x9E}, {0xA6, 0xA7}, {0xA9, 0xAA},
};

// Built-in lower-case forms besides A..Z.
constexpr Mapping kBuiltInLower[] = {
    {0x80, 0x87}, {0x8E, 0x84}, {0x8F, 0x86}, {0x92, 0x91}, {0x99, 0x94},
    {0x9A, 0x81}, {0x9D, 0x9B}, {0x9E, 0x9F}, {0xA7, 0xA6}, {0xAA, 0xA9},
};

// Built-in weights besides a..z weighing as A..Z. The three weights behind
// 'Z' sort Ae and A-umlaut, then O-slash and O-umlaut, then A-ring last.
constexpr Mapping kBuiltInWeights[] = {
    {0xAD, 0x21}, {0xAE, 0x22}, {0x9C, 0x24}, {0x9E, 0x24}, {0x9F, 0x24}, {0xAF, 0x24}, {0x5B, 0x28},
    {0x7B, 0x28}, {0x5D, 0x29}, {0x7D, 0x29}, {0x5C, 0x2F}, {0x7C, 0x2F}, {0xA8, 0x3F}, {0x83, 0x41},
    {0x85, 0x41}, {0xA0, 0x41}, {0xA6, 0x41}, {0x80, 0x43}, {0x87, 0x43}, {0x82, 0x45}, {0x88, 0x45},
    {0x89, 0x45}, {0x8A, 0x45}, {0x90, 0x45}, {0x8B, 0x49}, {0x8C, 0x49}, {0x8D, 0x49}, {0xA1, 0x49},
    {0xA4, 0x4E}, {0xA5, 0x4E}, {0x93, 0x4F}, {0x95, 0x4F}, {0xA2, 0x4F}, {0xA7, 0x4F}, {0xE1, 0x53},
    {0x96, 0x55}, {0x97, 0x55}, {0xA3, 0x55}, {0x81, 0x59}, {0x98, 0x59}, {0x9A, 0x59}, {0x84, 0x5B},
    {0x8E, 0x5B}, {0x91, 0x5B}, {0x92, 0x5B}, {0x94, 0x5C}, {0x99, 0x5C}, {0x9B, 0x5C}, {0x9D, 0x5C},
    {0x86, 0x5D}, {0x8F, 0x5D},
};

template <std::size_t Count>
constexpr Table MakeTable(int fromLetter, int toLetter, const Mapping (&exceptions)[Count]) {
  Table table{};
  for (int code = 0; code < 256; ++code) table[code] = static_cast<std::uint8_t>(code);
  for (int letter = 0; letter < 26; ++letter)
    table[fromLetter + letter] = static_cast<std::uint8_t>(toLetter + letter);
  for (const Mapping& mapping : exceptions) table[mapping.code] = mapping.entry;
  return table;
}

constexpr CaseTables kBuiltIn = {
    MakeTable('a', 'A', kBuiltInUpper),
    MakeTable('A', 'a', kBuiltInLower),
    MakeTable('a', 'A', kBuiltInWeights),
};

// Rebuilds entries 32..255 of both case tables from an upper-case rule.
// The walk descends, so when several codes share one upper-case form the
// lowest of them becomes its lower-case form. Entries 0..31 stay as they are,
// in both tables.
template <typename UpperRule>
constexpr void RebuildCaseTables(CaseTables& tables, UpperRule countryUpper) {
  for (int code = 32; code < 256; ++code) {
    tables.upper[code] = static_cast<std::uint8_t>(code);
    tables.lower[code] = static_cast<std::uint8_t>(code);
  }
  for (int code = 255; code >= 32; --code) {
    std::uint8_t upper = countryUpper(static_cast<std::uint8_t>(code));
    if (upper == code) continue;
    tables.upper[code] = upper;
    if (upper >= 32) tables.lower[upper] = static_cast<std::uint8_t>(code);
  }
}

constexpr bool BuiltInLowerFollowsBuiltInUpper() {
  CaseTables rebuilt = kBuiltIn;
  RebuildCaseTables(rebuilt, [](std::uint8_t code) { return kBuiltIn.upper[code]; });
  return rebuilt.lower == kBuiltIn.lower && rebuilt.upper == kBuiltIn.upper;
}
static_assert(BuiltInLowerFollowsBuiltInUpper(),
              "the built-in lower-case table is the one the built-in upper-case table gives");

constinit CaseTables tables = kBuiltIn;

CountedString<255> MapString(const CountedString<255>& text, const Table& table) {
  CountedString<255> mapped = text;
  for (int position = 1; position <= mapped.Length(); ++position)
    mapped.SetAt(position, static_cast<char>(table[mapped.CodeAt(position)]));
  return mapped;
}

}  // namespace

void InitCountryTables() {
  // Start from the built-in tables, so the result depends only on the data.
  tables = kBuiltIn;
  // The system offers its country data in two steps: before 3.00 there is
  // no country information (no case map) to ask, and the collating sequence
  // came only with 3.30. So 3.00 to 3.29 rebuild the case tables and keep
  // the built-in weights.
  platform::DosVersion version = platform::QueryDosVersion();
  if (version.major < 3) return;
  RebuildCaseTables(tables, platform::CountryUpper);
  if (version.major == 3 && version.minor <= 29) return;
  const std::uint8_t* weights = platform::CollatingSequence() + 2;  // past the entry count
  for (std::size_t code = 0; code < 256; ++code) tables.collate[code] = weights[code];
}

std::uint8_t UpperChar(std::uint8_t code) { return tables.upper[code]; }

std::uint8_t LowerChar(std::uint8_t code) { return tables.lower[code]; }

CountedString<255> UpperString(const CountedString<255>& text) { return MapString(text, tables.upper); }

CountedString<255> LowerString(const CountedString<255>& text) { return MapString(text, tables.lower); }

std::uint8_t CollateCompare(const CountedString<255>& s1, const CountedString<255>& s2, std::uint8_t start,
                            std::uint8_t count) {
  int length1 = s1.Length();
  int length2 = s2.Length();
  int skipped = start == 0 ? 0 : start - 1;
  if (skipped > length1) return skipped > length2 ? 1 : 0;
  if (skipped > length2) return 2;

  int compared = (length1 < length2 ? length1 : length2) - skipped;
  std::uint8_t tieBreak = length1 < length2 ? 0 : (length1 == length2 ? 1 : 2);
  if (count <= compared) {
    compared = count;
    tieBreak = 1;
  }
  for (int position = skipped + 1; position <= skipped + compared; ++position) {
    std::uint8_t weight1 = tables.collate[s1.CodeAt(position)];
    std::uint8_t weight2 = tables.collate[s2.CodeAt(position)];
    if (weight1 != weight2) return weight1 < weight2 ? 0 : 2;
  }
  return tieBreak;
}
