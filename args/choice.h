// SPDX-License-Identifier: MIT
// Keyword choice matching: one keyword out of a list of fixed-width fields,
// by the whole keyword or any prefix of it, in any case.
#pragma once

#include <cstdint>

#include "platform/base/counted_string.h"

// The one field (1..fields) that begins with the upper-cased value, 0 when
// none does, -1 when more than one does.
std::int16_t MatchChoice(const CountedString<255>& value, std::int16_t width,
                         const CountedString<255>& choices);
