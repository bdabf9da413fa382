#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
      {"", ""},
  };
  ExpectCases(cases, [](const std::string& text) { return PrintableText(text); });
}

}  // namespace
}  // namespace dkl
