#include "platform/host/host_clock.h"

#include <time.h>

#include <algorithm>

namespace dkl {

DosDate HostClock::GetDate() {
  io_.NoteOtherService();
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
          static_cast<uint8_t>(local.tm_mday)};
}

DosTime HostClock::GetTime() {
  io_.NoteOtherService();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  ::localtime_r(&now.tv_sec, &local);
  // A leap second is shown as the second before it, which DOS can count.
  return {static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
          static_cast<uint8_t>(std::min(local.tm_sec, 59)),
          static_cast<uint8_t>(now.tv_nsec / 10'000'000)};
}

}  // namespace dkl
