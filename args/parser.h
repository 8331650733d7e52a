// SPDX-License-Identifier: MIT
// The argument parser: the command-line scan with its positional
// parameters, the option string with option lookup, numbers, and the error
// exit. Every problem is fatal: one line on the output channel, then the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "args/arg_entry.h"
#include "platform/base/counted_string.h"

// Fills both tables in place from the command line's words; returns only when
// every word and option was accepted.
void ParseCommandLine(ArgEntry parameters[], std::int16_t parameterCount, ArgEntry options[],
                      std::int16_t optionCount);

// --- Seams for tests ---------------------------------------------------

// Two steps of the parse on their own, so that tests and the fuzz targets
// reach every case of them without a command line.

// The one row whose name begins with the upper-cased typed name (1..count),
// 0 when none does, -1 when more than one does.
std::int16_t FindOption(const CountedString<255>& typedName, const ArgEntry options[],
                        std::int16_t optionCount);

struct Int32Conversion {
  std::int32_t value;
  std::int16_t failurePosition;  // 0 on success
};
// Decimal or "$" hexadecimal, optional blanks and sign in front.
Int32Conversion TextToInt32(std::string_view text);
