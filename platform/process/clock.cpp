// SPDX-License-Identifier: MIT
// Date and time of day from the host's local time, or a fixed pair for tests.
#include "platform/process/clock.h"

#include <time.h>

namespace platform {
namespace {

struct FixedClock {
  bool used = false;
  DosDate date{};
  DosTime time{};
};
constinit FixedClock fixedClock;

// Each query reads the clock afresh, as the two DOS calls do.
tm LocalNow() {
  time_t now = ::time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) local = tm{};
  return local;
}

}  // namespace

// localtime_r reads the zone at its first call only when no one loaded it
// before: loaded here, a query needs no descriptor.
void LoadTimeZone() { tzset(); }

DosDate GetDate() {
  if (fixedClock.used) return fixedClock.date;
  tm local = LocalNow();
  return {static_cast<std::uint16_t>(local.tm_year + 1900), static_cast<std::uint8_t>(local.tm_mon + 1),
          static_cast<std::uint8_t>(local.tm_mday)};
}

DosTime GetTime() {
  if (fixedClock.used) return fixedClock.time;
  tm local = LocalNow();
  // A leap second (60) is shown as 59, as a DOS clock has none.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return {static_cast<std::uint8_t>(local.tm_hour), static_cast<std::uint8_t>(local.tm_min),
          static_cast<std::uint8_t>(second)};
}

void UseFixedClock(DosDate date, DosTime time) {
  fixedClock.used = true;
  fixedClock.date = date;
  fixedClock.time = time;
}

}  // namespace platform
