#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::ForEachCase;
using testing::TestCase;

TEST(Cp437, ShowsTheGlyphsThePcShows) {
  // The byte is an int so that a failure shows its number.
  const std::vector<TestCase<int, std::string>> cases = {
      {0x00, " "},       // NUL shows as a blank
      {0x01, "\u263A"},  // the smiling face
      {0x0D, "\u266A"},  // a carriage return shows as a note, not a line break
      {0x1B, "\u2190"},  // Esc
      {0x41, "A"},       // ASCII stays
      {0x7F, "\u2302"},  // the house
      {0x82, "\u00E9"},  // é
      {0x9E, "\u20A7"},  // peseta
      {0xB0, "\u2591"},  // light shade
      {0xC9, "\u2554"},  // double top-left corner of the panels
      {0xCD, "\u2550"},  // double horizontal
      {0xDA, "\u250C"},  // single top-left corner
      {0xE1, "\u00DF"},  // sharp s
      {0xFE, "\u25A0"},  // small square
      {0xFF, "\u00A0"},  // no-break space
  };
  ExpectCases(cases, [](int byte) { return Cp437ToUtf8(std::string(1, static_cast<char>(byte))); });
}

TEST(Cp437, EveryByteButNulSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(all)), all);
}

TEST(Cp437, HostControlCharactersMapToThemselves) {
  EXPECT_EQ(Utf8ToCp437("a\tb\n"), std::string("a\tb\n"));
  EXPECT_EQ(Utf8ToCp437(std::string("x\0y", 3)), std::string("x\0y", 3));
}

TEST(Cp437, TextWithoutACodePage437SpellingHasNone) {
  const std::vector<std::string> cases = {
      "\u65E5\u672C.zip",  // CJK
      "na\u00EFve\u2014",  // an em dash
      "\xC3",              // truncated sequence
      "\xC0\xAF",          // overlong '/'
      "\xED\xA0\x80",      // a surrogate
      "\xFF",              // not UTF-8 at all
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
  };
  ForEachCase(cases, [](const std::string& text) { EXPECT_FALSE(Utf8ToCp437(text).has_value()); });
}

TEST(Cp437, ReplacingConversionKeepsWhatItCan) {
  EXPECT_EQ(Utf8ToCp437Replacing("caf\u00E9 \u65E5!"), "caf\x82 ?!");
  EXPECT_EQ(Utf8ToCp437Replacing("a\xC3", '#'), "a#");
}

TEST(Cp437, UpperCaseCoversTheAccentedPairs) {
  // Bytes as ints so that a failure shows their numbers.
  const std::vector<TestCase<int, int>> cases = {
      {'a', 'A'},   {'z', 'Z'},   {0x82, 0x90}, {0x81, 0x9A}, {0x84, 0x8E},
      {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
  const auto upper = [](int byte) { return int{Cp437Upper(static_cast<uint8_t>(byte))}; };
  ExpectCases(cases, upper);
  // A capital stays itself; so do letters without a capital in the code page, and non-letters.
  std::vector<TestCase<int, int>> same;
  for (const auto& c : cases) same.push_back({c.out, c.out});
  for (const int byte : {0x85, 0xE1, int{'1'}, int{'_'}, 0x60}) same.push_back({byte, byte});
  ExpectCases(same, upper);
}

}  // namespace
}  // namespace dkl
