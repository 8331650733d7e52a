// SPDX-License-Identifier: MIT
// Date and time of day, local time.
#pragma once

#include <cstdint>

namespace platform {

struct DosDate {
  std::uint16_t year;
  std::uint8_t month;
  std::uint8_t day;
};

struct DosTime {
  std::uint8_t hour;
  std::uint8_t minute;
  std::uint8_t second;
};

// Loads the local time zone (TZ, or the host's zone file) now, while a
// descriptor is free for its file: the queries then need none. Start-up
// calls it.
void LoadTimeZone();

DosDate GetDate();
DosTime GetTime();

// Seam for tests: every query answers these from now on.
void UseFixedClock(DosDate date, DosTime time);

}  // namespace platform
