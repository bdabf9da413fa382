// The date-and-time stamp, the clock seed and the filler generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <tuple>
#include <vector>

#include "config/date_stamp.h"
#include "config/filler_generator.h"
#include "platform/virtual/virtual_machine.h"
#include "program/program.h"
#include "support/table_cases.h"

namespace dkl {

// For failure messages; found by argument-dependent lookup, so outside the unnamed namespace.
void PrintTo(const DosDate& date, std::ostream* out) {
  *out << date.year << "-" << int{date.month} << "-" << int{date.day};
}
void PrintTo(const DosTime& time, std::ostream* out) {
  *out << int{time.hour} << ":" << int{time.minute} << ":" << int{time.second} << "."
       << int{time.hundredths};
}

namespace {

using testing::ExpectCases;
using testing::TestCase;

TEST(DateTimeStamp, PacksDateAndTimeMostSignificantByteFirst) {
  const std::vector<TestCase<std::tuple<DosDate, DosTime>, DateTimeStamp>> cases = {
      {{{1992, 6, 15}, {13, 45, 30, 55}}, {0x01, 0x80, 0xCF, 0x6D, 0xAF, 0x37}},
      {{{1800, 1, 1}, {0, 0, 0, 0}}, {0x00, 0x00, 0x21, 0x00, 0x00, 0x00}},
      {{{2107, 12, 31}, {23, 59, 59, 99}}, {0x02, 0x67, 0x9F, 0xBF, 0x7D, 0xE3}},
      // Values too wide for their fields are cut, never carried into a neighbour.
      {{{1800 + 0x8005, 17, 33}, {33, 65, 66, 129}}, {0x00, 0x0A, 0x21, 0x08, 0x21, 0x01}},
  };
  ExpectCases(cases, PackDateTimeStamp);
}

TEST(DateTimeStamp, TakesTheMachineClock) {
  VirtualOptions options;
  options.date = {2024, 2, 29};
  options.time = {7, 8, 9, 10};
  VirtualMachine machine(options);
  Program p(machine);
  std::array<uint8_t, 6> stamp{};
  MakeDateTimeStamp(p, stamp);
  EXPECT_EQ(stamp, PackDateTimeStamp(options.date, options.time));
}

TEST(ClockSeed, SixteenBitSumOfDateAndTimeProduct) {
  const std::vector<TestCase<std::tuple<DosDate, DosTime>, uint16_t>> cases = {
      // Any zero among hour, minute, second and hundredths leaves year - 1980 + month.
      {{{1992, 6, 15}, {0, 45, 30, 55}}, 18},
      {{{1992, 6, 15}, {13, 0, 30, 55}}, 18},
      {{{1992, 6, 15}, {13, 45, 0, 55}}, 18},
      {{{1992, 6, 15}, {13, 45, 30, 0}}, 18},
      // 15 * 13 * 45 * 30 * 55 = 14478750, which is 60830 modulo 65536.
      {{{1992, 6, 15}, {13, 45, 30, 55}}, 60848},
      {{{1980, 1, 1}, {1, 1, 1, 1}}, 2},
      // The sum wraps on 16 bits as the product does; a year before 1980 wraps too.
      // 31 * 23 * 59 * 59 * 99 = 245713347.
      {{{2000, 12, 31}, {23, 59, 59, 99}}, 18915},
      {{{1970, 1, 1}, {0, 0, 0, 0}}, 65527},
  };
  ExpectCases(cases, ClockSeed);
}

TEST(FillerGenerator, SeedingFromTheClockRestartsTheSequence) {
  VirtualMachine machine;
  Program p(machine);
  p.generator.state = 0xDEADBEEF;  // higher bits of an old state must not survive the seed
  SeedFromClock(p);
  EXPECT_EQ(p.generator.state, ClockSeed(DosDate{1992, 6, 15}, DosTime{13, 45, 30, 55}));
  std::vector<uint8_t> first;
  for (int i = 0; i < 16; ++i) first.push_back(DrawRandomByte(p));
  SeedFromClock(p);
  std::vector<uint8_t> again;
  for (int i = 0; i < 16; ++i) again.push_back(DrawRandomByte(p));
  EXPECT_EQ(first, again);
}

TEST(FillerGenerator, DrawsEveryByteValue) {
  VirtualMachine machine;
  Program p(machine);
  SeedFromClock(p);
  std::array<bool, 256> seen{};
  for (int i = 0; i < 4096; ++i) seen[DrawRandomByte(p)] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

}  // namespace
}  // namespace dkl
