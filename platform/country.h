// SPDX-License-Identifier: MIT
// The operating system's version and country data, as the case tables are
// rebuilt from them.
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
