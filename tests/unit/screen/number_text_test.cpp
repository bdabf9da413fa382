/*
 * Pins down how signed 64-bit numbers become decimal text, and how that text is then grouped with
 * commas and padded with blanks on the right. A value goes through NumberToText first, and
 * GroupDigits works on the text it returns. The padding is part of the result, so the tests count
 * the blanks instead of trimming them away.
 */
#include "screen/number_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::TestCase;

// Text and blanks do not always add up to 16. Below 13 digits they make 15 when the digit count
// divides by three, as in 999 (3 + 12) and -123 (4 + 11), or when sign and digits together do, as
// in -12 (3 + 12).
TEST(NumberTextTest, GroupedFieldsKeepTheirTrailingBlanks) {
  // A number and {its grouped digits, the blanks that follow them in the 16-character field}.
  const std::vector<TestCase<int64_t, std::tuple<std::string, std::size_t>>> cases = {
      {0, {"0", 15}},
      {12, {"12", 14}},
      {999, {"999", 12}},
      {1000, {"1,000", 11}},
      {12345, {"12,345", 10}},
      {123456, {"123,456", 8}},
      {1234567, {"1,234,567", 7}},
      {2147483647, {"2,147,483,647", 3}},
      {-5, {"-5", 14}},
      {-12, {"-12", 12}},
      {-123, {"-123", 11}},
      {-1234, {"-1,234", 10}},
      {-12345, {"-12,345", 8}},
      {-123456, {"-123,456", 7}},
      {-1234567, {"-1,234,567", 6}},
      {std::numeric_limits<int32_t>::min(), {"-2,147,483,648", 2}},
      // Past 32 bits the same rule goes on; from 13 digits the number fills its field.
      {2147483648, {"2,147,483,648", 3}},
      {3221225472, {"3,221,225,472", 3}},
      {-4294967296, {"-4,294,967,296", 2}},
      {999999999999, {"999,999,999,999", 0}},
      {1000000000000, {"1,000,000,000,000", 0}},
      {std::numeric_limits<int64_t>::max(), {"9,223,372,036,854,775,807", 0}},
      {std::numeric_limits<int64_t>::min(), {"-9,223,372,036,854,775,808", 0}},
  };
  ExpectCases(cases, [](int64_t value) {
    const std::string field = GroupDigits(NumberToText(value)).str();
    const std::size_t end = field.find_last_not_of(' ') + 1;  // 0 when all blank
    return std::tuple<std::string, std::size_t>{field.substr(0, end), field.size() - end};
  });
}

// The two minimum values have no positive counterpart in their own type, so a conversion that
// simply negates its input would fail on them.
TEST(NumberTextTest, ShortestDecimalText) {
  EXPECT_EQ(NumberToText(0).str(), "0");
  EXPECT_EQ(NumberToText(-7).str(), "-7");
  EXPECT_EQ(NumberToText(std::numeric_limits<int32_t>::min()).str(), "-2147483648");
  EXPECT_EQ(NumberToText(std::numeric_limits<int64_t>::min()).str(), "-9223372036854775808");
}

TEST(NumberTextTest, EmptyTextGivesABlankField) {
  EXPECT_EQ(GroupDigits("").str(), std::string(16, ' '));
}

}  // namespace
}  // namespace dkl
