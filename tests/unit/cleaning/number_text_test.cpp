/*
 * Checks how numbers become decimal text and how that text is grouped in threes with commas and
 * padded with blanks.
 */
#include "cleaning/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace dkl {
namespace {

TEST(NumberTextTest, GroupedFieldsKeepTheirTrailingBlanks) {
  struct Case {
    int32_t value;
    const char* grouped;
    // Text and blanks together take 16 characters, but 15 for some lengths: 999 gives 3 + 12 and
    // -123 gives 4 + 11.
    std::size_t blanks;
  };
  const Case cases[] = {
      {0, "0", 15},
      {12, "12", 14},
      {999, "999", 12},
      {1000, "1,000", 11},
      {12345, "12,345", 10},
      {123456, "123,456", 8},
      {1234567, "1,234,567", 7},
      {2147483647, "2,147,483,647", 3},
      {-5, "-5", 14},
      {-12, "-12", 12},
      {-123, "-123", 11},
      {-1234, "-1,234", 10},
      {-12345, "-12,345", 8},
      {-123456, "-123,456", 7},
      {-1234567, "-1,234,567", 6},
      {std::numeric_limits<int32_t>::min(), "-2,147,483,648", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(GroupDigits(NumberToText(c.value)).str(), c.grouped + std::string(c.blanks, ' '));
  }
}

TEST(NumberTextTest, ShortestDecimalText) {
  EXPECT_EQ(NumberToText(0).str(), "0");
  EXPECT_EQ(NumberToText(-7).str(), "-7");
  // The smallest value has no positive counterpart in 32 bits, so its text cannot be made by
  // negating it first.
  EXPECT_EQ(NumberToText(std::numeric_limits<int32_t>::min()).str(), "-2147483648");
}

TEST(NumberTextTest, TextsNoCallerMakes) {
  EXPECT_EQ(GroupDigits("").str(), std::string(16, ' '));
  // Too long for the field: grouped the same way, with no room left for blanks.
  EXPECT_EQ(GroupDigits("12345678901234").str(), "12,345,678,901,234");
}

}  // namespace
}  // namespace dkl
