/*
 * Turns the clock's date and time into a 16-bit seed and draws bytes from the state it starts; the
 * same seed gives the same bytes again.
 */
#include "config/filler_generator.h"

#include "state/run_context.h"

namespace dkl {

namespace {

constexpr uint32_t kMultiplier = 1664525;
constexpr uint32_t kIncrement = 1013904223;

}  // namespace

uint16_t ClockSeed(const DosDate& date, const DosTime& time) {
  // Every step is cut to 16 bits, so the product wraps exactly as the sum does.
  uint16_t product = date.day;
  // One zero among the four factors makes the product zero, and the seed is then year - 1980 +
  // month alone: 47 at any full hour in March 2024.
  for (const uint8_t factor : {time.hour, time.minute, time.second, time.hundredths}) {
    product = static_cast<uint16_t>(product * factor);
  }
  const auto base = static_cast<uint16_t>(date.year - 1980 + date.month);
  return static_cast<uint16_t>(base + product);
}

void SeedFromClock(RunContext& p) {
  const DosDate date = p.machine.clock().GetDate();
  const DosTime time = p.machine.clock().GetTime();
  p.generator.state = ClockSeed(date, time);
}

uint8_t DrawRandomByte(RunContext& p) {
  p.generator.state = p.generator.state * kMultiplier + kIncrement;
  return static_cast<uint8_t>(p.generator.state >> 24);
}

}  // namespace dkl
