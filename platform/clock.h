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

DosDate GetDate();
DosTime GetTime();

// Seam for tests: every query answers these from now on.
void UseFixedClock(DosDate date, DosTime time);

}  // namespace platform
