// SPDX-License-Identifier: MIT
// The host's LC_CTYPE locale, loaded from the environment at first need.
#include "platform/process/host_locale.h"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string_view>

namespace platform {
namespace {

struct HostLocale {
  std::atomic<bool> deferred{false};
  std::atomic<bool> loaded{false};
  // What the environment's name tells, worked out at the deferral: the case
  // tables ask for every code.
  bool noHighLetters = false;
};

constinit HostLocale hostLocale{};

// The name setlocale(LC_CTYPE, "") takes: LC_ALL, else LC_CTYPE, else LANG,
// the first that is set and not empty; "C" when none is.
std::string_view EnvironmentLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

// Whether a locale name's character set (between '.' and '@') is UTF-8, in
// any of the spellings the C library accepts: its letters and digits alone,
// case-blind, are "utf8".
bool NamesUtf8(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  constexpr std::string_view kUtf8 = "utf8";
  std::size_t matched = 0;
  for (char character : codeset) {
    bool letter = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
    bool digit = character >= '0' && character <= '9';
    if (!letter && !digit) continue;
    char lower = letter ? static_cast<char>(character | 0x20) : character;
    if (matched == kUtf8.size() || lower != kUtf8[matched]) return false;
    ++matched;
  }
  return matched == kUtf8.size();
}

}  // namespace

void DeferHostLocale() {
  std::string_view name = EnvironmentLocaleName();
  hostLocale.noHighLetters = name == "C" || name == "POSIX" || NamesUtf8(name);
  hostLocale.loaded.store(false);
  hostLocale.deferred.store(true);
}

void LoadHostLocale() {
  if (!hostLocale.deferred.load() || hostLocale.loaded.load()) return;
  std::setlocale(LC_CTYPE, "");
  hostLocale.loaded.store(true);
}

bool DeferredLocaleHasNoHighLetters() {
  return hostLocale.deferred.load() && !hostLocale.loaded.load() && hostLocale.noHighLetters;
}

}  // namespace platform
