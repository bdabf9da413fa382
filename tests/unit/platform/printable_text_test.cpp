#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::TestCase;

TEST(PrintableText, KeepsALineAndItsFieldsWhole) {
  const std::vector<TestCase<std::string, std::string>> cases = {
      {"/home/me/doom shareware.zip", "/home/me/doom shareware.zip"},
      {"/a/caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.zip",
       "/a/caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.zip"},
      {"/a/two\nlines.zip", "/a/two\\nlines.zip"},
      {"/a/tab\there\r.zip", "/a/tab\\there\\r.zip"},
      {"/a/back\\slash", "/a/back\\\\slash"},
      {"/a/\x1B[31mred.zip", "/a/\\x1B[31mred.zip"},  // a terminal's escape
      {"/a/\x7F", "/a/\\x7F"},                        // DEL
      {"/a/\xC2\x9B"
       "2J",
       "/a/\\xC2\\x9B2J"},                             // C1 control: CSI
      {"/a/\xFF\xC3", "/a/\\xFF\\xC3"},                // not UTF-8, and cut short
      {"/a/\xC0\xAF", "/a/\\xC0\\xAF"},                // an overlong '/'
      {"/a/\xED\xA0\x80", "/a/\\xED\\xA0\\x80"},       // a surrogate
      {"/a/\xF0\x9F\x98\x80", "/a/\xF0\x9F\x98\x80"},  // past the first plane: kept
      // A right-to-left override: "exe.zip" would show as "piz.exe".
      {"/a/\xE2\x80\xAEpiz.exe", "/a/\\xE2\\x80\\xAEpiz.exe"},
      {"/a/\xE2\x80\xA8next", "/a/\\xE2\\x80\\xA8next"},  // a line separator
      {"", ""},
  };
  ExpectCases(cases, [](const std::string& text) { return PrintableText(text); });
}

// The UTF-8 bytes of one character.
std::string Utf8Of(char32_t code) {
  std::string out;
  AppendUtf8(out, code);
  return out;
}

std::string HexOf(const std::string& bytes) {
  std::string out;
  for (const char byte : bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[static_cast<uint8_t>(byte) >> 4];
    out += kDigits[static_cast<uint8_t>(byte) & 0xF];
  }
  return out;
}

// Each invisible character that can change how a name reads is escaped, byte by byte; its
// neighbours that show as themselves are kept. The edges of each range, and a few inside.
TEST(PrintableText, EscapesEveryCharacterThatDoesNotShowAsItself) {
  constexpr bool kEscaped = true;
  constexpr bool kKept = false;
  const std::vector<TestCase<char32_t, bool>> cases = {
      {0x0080, kEscaped},  {0x009F, kEscaped},  {0x00A0, kKept},  // C1 controls; no-break space
      {0x00AC, kKept},     {0x00AD, kEscaped},  {0x00AE, kKept},  // soft hyphen
      {0x05FF, kKept},     {0x0600, kEscaped},  {0x0605, kEscaped},  {0x0606, kKept},
      {0x061B, kKept},     {0x061C, kEscaped},  {0x061D, kKept},  // Arabic letter mark
      {0x06DD, kEscaped},  {0x070F, kEscaped},  {0x0890, kEscaped},  {0x0891, kEscaped},
      {0x08E2, kEscaped},  {0x180D, kKept},     {0x180E, kEscaped},  {0x180F, kKept},
      {0x200A, kKept},     {0x200B, kEscaped},  {0x200D, kEscaped},  {0x200F, kEscaped},
      {0x2010, kKept},     {0x2027, kKept},     {0x2028, kEscaped},  {0x2029, kEscaped},
      {0x202A, kEscaped},  {0x202E, kEscaped},  {0x202F, kKept},  // bidirectional embeddings
      {0x205F, kKept},     {0x2060, kEscaped},  {0x2064, kEscaped},  {0x2065, kKept},
      {0x2066, kEscaped},  {0x2069, kEscaped},  {0x206F, kEscaped},  {0x2070, kKept},  // isolates
      {0xFEFE, kKept},     {0xFEFF, kEscaped},  {0xFF00, kKept},  // byte-order mark
      {0xFFF8, kKept},     {0xFFF9, kEscaped},  {0xFFFB, kEscaped},  {0xFFFC, kKept},
      {0x110BD, kEscaped}, {0x110CD, kEscaped}, {0x1342F, kKept},    {0x13430, kEscaped},
      {0x1343F, kEscaped}, {0x13440, kKept},    {0x1BCA0, kEscaped}, {0x1BCA3, kEscaped},
      {0x1D172, kKept},    {0x1D173, kEscaped}, {0x1D17A, kEscaped}, {0x1D17B, kKept},
      {0xE0000, kKept},    {0xE0001, kEscaped}, {0xE0002, kKept},    {0xE001F, kKept},
      {0xE0020, kEscaped}, {0xE0041, kEscaped}, {0xE007F, kEscaped}, {0xE0080, kKept},  // tags
  };
  testing::ForEachCase(cases, [](const TestCase<char32_t, bool>& c) {
    const std::string character = Utf8Of(c.in);
    EXPECT_EQ(PrintableText("/a/" + character + ".zip"),
              "/a/" + (c.out ? HexOf(character) : character) + ".zip");
  });
}

}  // namespace
}  // namespace dkl
