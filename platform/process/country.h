// SPDX-License-Identifier: MIT
// The operating system's version and country data, as the case tables are
// rebuilt from them, and the upper-case form of a code that follows from
// them.
//
// The version answers 5.00. The data comes from the LC_CTYPE locale: in a
// single-byte locale the case map of a code 128..255 is the C library's
// toupper of it; in a UTF-8 and in the C/POSIX locale it is the code itself.
// The collating weight of every code is its upper-case form under that map.
#pragma once

#include <cstdint>

namespace platform {

struct DosVersion {
  std::uint8_t major;
  std::uint8_t minor;
};

DosVersion QueryDosVersion();
// The country's case-map operation, for a code from 128 to 255.
std::uint8_t CountryCaseMap(std::uint8_t code);

// The a..z part of the upper-case form: a..z become A..Z, every other code
// stays. Alone it serves what only ever upper-cases ASCII letters (a DOS
// full path, the program's own path, a key's letter).
constexpr std::uint8_t UpperLetter(std::uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - ('a' - 'A')) : code;
}

// The upper-case form of a code, the one rule that every case-blind match
// follows: a..z as UpperLetter, the codes 128..255 through the country's
// case map, nothing else changes. The case tables are built from it, and
// the name lookup compares by it, so the two always agree.
inline std::uint8_t CountryUpper(std::uint8_t code) {
  return code >= 128 ? CountryCaseMap(code) : UpperLetter(code);
}

// The collating sequence: a 16-bit entry count (not examined), then 256
// weights.
const std::uint8_t* CollatingSequence();

// Seam for tests: the version, the case map of codes 128..255 (caseMap[c -
// 128]) and the 256 weights given are the country data from now on.
void UseCountryData(DosVersion version, const std::uint8_t (&caseMap)[128],
                    const std::uint8_t (&weights)[256]);
// Back to the data of the process's locale.
void UseLocaleCountryData();

}  // namespace platform
