// SPDX-License-Identifier: MIT
// The DOS version and country data, answered from the process's LC_CTYPE
// locale, or from data that a test supplies.
#include "platform/process/country.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/process/host_locale.h"

namespace platform {
namespace {

// The collating sequence as DOS hands it out: a 16-bit entry count, then
// the 256 weights.
constexpr std::size_t kCountBytes = 2;
constexpr std::size_t kWeights = 256;

struct CountryData {
  bool supplied = false;  // a test's data instead of the locale's
  DosVersion version = {5, 0};
  std::uint8_t caseMap[128] = {};
  std::uint8_t sequence[kCountBytes + kWeights] = {};
};

constinit CountryData country;

// In a multi-byte locale (UTF-8) and in the C/POSIX locale the bytes 128..255
// are no letters, so they have no other case.
bool LocaleMapsHighCodes() {
  // Known without loading the locale's tables: a short dump never loads them.
  if (DeferredLocaleHasNoHighLetters()) return false;
  LoadHostLocale();
  if (MB_CUR_MAX > 1) return false;
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  if (name == nullptr) return false;
  return std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0;
}

std::uint8_t LocaleCaseMap(std::uint8_t code) {
  if (!LocaleMapsHighCodes()) return code;
  int upper = std::toupper(code);
  if (upper < 0 || upper > 255) return code;
  return static_cast<std::uint8_t>(upper);
}

void SetEntryCount() {
  country.sequence[0] = static_cast<std::uint8_t>(kWeights & 0xFF);
  country.sequence[1] = static_cast<std::uint8_t>(kWeights >> 8);
}

}  // namespace

DosVersion QueryDosVersion() {
  if (country.supplied) return country.version;
  return {5, 0};
}

std::uint8_t CountryCaseMap(std::uint8_t code) {
  if (code < 128) return code;
  if (country.supplied) return country.caseMap[code - 128];
  return LocaleCaseMap(code);
}

const std::uint8_t* CollatingSequence() {
  // The weight of a code is its upper-case form under the locale's case map.
  if (!country.supplied) {
    SetEntryCount();
    for (int code = 0; code < 256; ++code)
      country.sequence[kCountBytes + static_cast<std::size_t>(code)] =
          CountryUpper(static_cast<std::uint8_t>(code));
  }
  return country.sequence;
}

void UseCountryData(DosVersion version, const std::uint8_t (&caseMap)[128],
                    const std::uint8_t (&weights)[256]) {
  country.supplied = true;
  country.version = version;
  std::memcpy(country.caseMap, caseMap, sizeof country.caseMap);
  SetEntryCount();
  std::memcpy(country.sequence + kCountBytes, weights, kWeights);
}

void UseLocaleCountryData() { country.supplied = false; }

}  // namespace platform
