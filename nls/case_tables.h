// SPDX-License-Identifier: MIT
// Country case mapping and collation: the upper-case, lower-case and
// collating tables, built in and rebuilt once at start-up from the
// operating system's country data.
#pragma once

#include <cstdint>

#include "platform/base/counted_string.h"

// Rebuilds the tables from the country data as far as the system's version
// offers it. Start-up calls it once, after the console is bound.
void InitCountryTables();

// Names and keys are compared without regard to case through these: the
// one case rule the program uses.
std::uint8_t UpperChar(std::uint8_t code);
CountedString<255> UpperString(const CountedString<255>& text);

// --- Kept for the module's interface, called by tests only --------------

// The lower-case and collating tables, rebuilt with the upper-case one.
// These three are part of the module's interface and stay in it, but the
// program itself calls none of them: only the tests do, which read the
// other two tables through them.
std::uint8_t LowerChar(std::uint8_t code);
CountedString<255> LowerString(const CountedString<255>& text);

// 0 when s1 sorts before s2, 1 when alike, 2 when after; start is the
// 1-based position where the comparison begins (0 counts as 1), count the
// largest number of characters compared.
std::uint8_t CollateCompare(const CountedString<255>& s1, const CountedString<255>& s2, std::uint8_t start,
                            std::uint8_t count);
