// The clock role: the DOS date and time.
#pragma once

#include <cstdint>

namespace dkl {

struct DosDate {
  uint16_t year = 1980;
  uint8_t month = 1;
  uint8_t day = 1;
};

struct DosTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual DosDate GetDate() = 0;  // 2Ah
  virtual DosTime GetTime() = 0;  // 2Ch
};

}  // namespace dkl
