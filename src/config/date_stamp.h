// The packed date and time written into every stored configuration record.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/clock.h"

namespace dkl {

struct RunContext;

using DateTimeStamp = std::array<uint8_t, 6>;

// Bytes 1-3: (year - 1800):15 month:4 day:5; bytes 4-6: hour:5 minute:6 second:6
// hundredths:7; both most significant byte first, each value cut to its field's width.
DateTimeStamp PackDateTimeStamp(const DosDate& date, const DosTime& time);

// Fills the six bytes with the machine's current date and time.
void MakeDateTimeStamp(RunContext& p, std::span<uint8_t, 6> stamp);

}  // namespace dkl
