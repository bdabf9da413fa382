/*
 * Packs a date and a time into six bytes, three for each, and copies the stamp for the current
 * moment into a caller's buffer. MakeDateTimeStamp only reads the clock; PackDateTimeStamp works
 * from its arguments alone, so equal inputs give equal bytes.
 */
#include "config/date_stamp.h"

#include <algorithm>

#include "state/run_context.h"

namespace dkl {

namespace {

// Masks before it shifts, so an oversized value loses its high bits and cannot reach the
// neighbouring field.
constexpr uint32_t Field(uint32_t value, unsigned width, unsigned shift) {
  return (value & ((1u << width) - 1)) << shift;
}

void PutBigEndian24(uint32_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value >> 16);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value);
}

}  // namespace

DateTimeStamp PackDateTimeStamp(const DosDate& date, const DosTime& time) {
  // A year before 1800 wraps inside its 15 bits instead of spilling into other fields.
  const auto years = static_cast<uint32_t>(static_cast<int32_t>(date.year) - 1800);
  // For 1 March 2024 the fields are 224, 3 and 1: 224 * 512 + 3 * 32 + 1 = 114785, stored as 01 C0
  // 61 in hexadecimal.
  const uint32_t packed_date =
      Field(years, 15, 9) | Field(date.month, 4, 5) | Field(date.day, 5, 0);
  const uint32_t packed_time = Field(time.hour, 5, 19) | Field(time.minute, 6, 13) |
                               Field(time.second, 6, 7) | Field(time.hundredths, 7, 0);
  DateTimeStamp stamp{};
  PutBigEndian24(packed_date, stamp.data());
  PutBigEndian24(packed_time, stamp.data() + 3);
  return stamp;
}

void MakeDateTimeStamp(RunContext& p, std::span<uint8_t, 6> stamp) {
  const DosDate date = p.machine.clock().GetDate();
  const DosTime time = p.machine.clock().GetTime();
  const DateTimeStamp packed = PackDateTimeStamp(date, time);
  std::copy(packed.begin(), packed.end(), stamp.begin());
}

}  // namespace dkl
