#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::TestCase;

// The code as a number and the length, so that a failure shows both plainly.
std::pair<uint32_t, std::size_t> Decoded(const std::string& text) {
  const Utf8Character character = DecodeUtf8(text);
  return {static_cast<uint32_t>(character.code), character.length};
}

TEST(Utf8, DecodesTheFirstCharacterAndRefusesWhatIsNotValid) {
  using Out = std::pair<uint32_t, std::size_t>;
  const std::vector<TestCase<std::string, Out>> cases = {
      {"A rest", {0x41, 1}},
      {std::string("\0x", 2), {0, 1}},
      {"\x7F", {0x7F, 1}},
      {"\xC2\x80", {0x80, 2}},           // the first of two bytes
      {"\xC3\xA9t\xC3\xA9", {0xE9, 2}},  // only the first character
      {"\xDF\xBF", {0x7FF, 2}},
      {"\xE0\xA0\x80", {0x800, 3}},  // the first of three bytes
      {"\xE2\x80\xAE", {0x202E, 3}},
      {"\xEF\xBF\xBF", {0xFFFF, 3}},
      {"\xF0\x90\x80\x80", {0x10000, 4}},   // the first of four bytes
      {"\xF4\x8F\xBF\xBF", {0x10FFFF, 4}},  // the last there is
      {"", {0, 0}},
      {"\x80", {0, 0}},                  // a continuation byte without a lead
      {"\xC3", {0, 0}},                  // cut short
      {"\xE2\x80", {0, 0}},              // cut short
      {"\xC3(", {0, 0}},                 // a lead without its continuation
      {"\xE2\x28\xA1", {0, 0}},          // a broken continuation in the middle
      {"\xC0\xAF", {0, 0}},              // an overlong '/'
      {"\xE0\x9F\xBF", {0, 0}},          // an overlong U+07FF
      {"\xF0\x8F\xBF\xBF", {0, 0}},      // an overlong U+FFFF
      {"\xED\xA0\x80", {0, 0}},          // the first surrogate
      {"\xED\xBF\xBF", {0, 0}},          // the last surrogate
      {"\xF4\x90\x80\x80", {0, 0}},      // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", {0, 0}},  // no five-byte forms
      {"\xFF", {0, 0}},
  };
  ExpectCases(cases, Decoded);
}

TEST(Utf8, ReadsNothingPastTheEndOfTheText) {
  // A view that ends inside a character, with the rest of it in memory just after.
  const std::string_view smile = "\xE2\x98\xBA";
  for (std::size_t cut = 1; cut < smile.size(); ++cut) {
    EXPECT_EQ(DecodeUtf8(smile.substr(0, cut)).length, 0U) << "cut after " << cut;
  }
}

TEST(Utf8, EncodesEachCharacterInTheShortestForm) {
  const std::vector<TestCase<uint32_t, std::string>> cases = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x263A, "\xE2\x98\xBA"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  ExpectCases(cases, [](uint32_t code) {
    std::string out = "<";
    AppendUtf8(out, static_cast<char32_t>(code));
    return out.substr(1);
  });
}

}  // namespace
}  // namespace dkl
