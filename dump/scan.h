// SPDX-License-Identifier: MIT
// The scan: the bytes to skip passed over, the following bytes gathered into
// lines of 15, every full line that repeats the line before it held back and
// every other one handed to the line rendering, and the end of the run with
// its note on held-back lines and its end-of-file mark.
#pragma once

#include <cstdint>

#include "platform/files/dos_names.h"

// What the command line asks of the run, as the driver derives it.
struct RunSettings {
  std::int32_t count;            // bytes to show; the scan takes 15 off for every full line
  std::int32_t skip;             // bytes to pass over before the first line
  bool showChars;                // the character-name line under each byte line
  std::int16_t radix;            // 16, 8 or 10
  platform::DosName inputName;   // as the parser left it: upper-cased, with what was typed
  platform::DosName outputName;  // empty: the standard output
};

// The skip phase, the line phase and the end of the run with the settings
// given, on the input opened by OpenInput, once BuildCharNames has filled
// the character names. Writes the dump's lines on the output channel.
void RunScan(const RunSettings& settings);
