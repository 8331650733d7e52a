// The program driver: start-up order, the run settings, the header, the scan
// with repeat suppression, and the end of the run.
#pragma once

#include <cstdint>

#include "args/arg_entry.h"
#include "platform/counted_string.h"

struct RunSettings {
  std::int32_t count;  // bytes still to show
  std::int32_t skip;   // bytes to pass over before the first line
  bool showChars;      // the character-name line under each byte line
  std::int16_t radix;  // 16, 8 or 10
  CountedString<80> inputName;
  CountedString<60> outputName;  // empty: the standard output
};

// The program's main body after the platform's start: country tables, then
// help or the dump. Never returns.
[[noreturn]] void RunProgram();
