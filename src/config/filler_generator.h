// The pseudo-random generator that draws the record's filler bytes, seeded from the clock at the
// start of every write so the filler changes from one store to the next.
//
// The generator is a 32-bit linear congruential one, state := state * 1664525 + 1013904223
// (mod 2^32); each draw steps it once and gives its top eight bits, the best-mixed bits of such
// a generator.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace dkl {

struct RunContext;

// (year - 1980 + month + day * hour * minute * second * hundredths) on 16 bits.
uint16_t ClockSeed(const DosDate& date, const DosTime& time);

// The generator's state becomes the seed of the machine's current date and time.
void SeedFromClock(RunContext& p);

// One filler byte, 0 to 255.
uint8_t DrawRandomByte(RunContext& p);

}  // namespace dkl
