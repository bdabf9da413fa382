#include "platform/host/terminal_style.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl {

// For failure messages; found by argument-dependent lookup, so outside the unnamed namespace.
static std::ostream& operator<<(std::ostream& out, const TerminalStyle& s) {
  return out << "{fg " << s.foreground << ", bg " << s.background << (s.bold ? ", bold" : "")
             << (s.blink ? ", blink" : "") << (s.reverse ? ", reverse" : "")
             << (s.underline ? ", underline" : "") << (s.invisible ? ", invisible" : "") << "}";
}

namespace {

using testing::ExpectCases;
using testing::TestCase;

TerminalStyle Colours(int16_t foreground, int16_t background, bool bold = false,
                      bool blink = false) {
  TerminalStyle style;
  style.foreground = foreground;
  style.background = background;
  style.bold = bold;
  style.blink = blink;
  return style;
}

TerminalStyle Mono(bool bold, bool reverse, bool underline = false, bool invisible = false,
                   bool blink = false) {
  TerminalStyle style;
  style.bold = bold;
  style.reverse = reverse;
  style.underline = underline;
  style.invisible = invisible;
  style.blink = blink;
  return style;
}

TEST(TerminalStyleTest, AttributesGiveTerminalColours) {
  // Terminal colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
  // {attribute, palette} and the style it gives.
  const std::vector<TestCase<std::tuple<int, TerminalPalette>, TerminalStyle>> cases = {
      {{0x07, TerminalPalette::kSixteen}, Colours(7, 0)},   // light grey on black
      {{0x17, TerminalPalette::kSixteen}, Colours(7, 4)},   // light grey on blue
      {{0x71, TerminalPalette::kSixteen}, Colours(4, 7)},   // blue on light grey
      {{0x4F, TerminalPalette::kSixteen}, Colours(15, 1)},  // white on red
      {{0x2E, TerminalPalette::kSixteen}, Colours(11, 2)},  // yellow on green
      {{0x5E, TerminalPalette::kSixteen}, Colours(11, 5)},  // yellow on magenta
      {{0x3F, TerminalPalette::kSixteen}, Colours(15, 6)},  // white on cyan
      {{0x06, TerminalPalette::kSixteen}, Colours(3, 0)},   // brown
      {{0x9C, TerminalPalette::kSixteen},
       Colours(9, 4, false, true)},  // blinking light red on blue
      {{0x00, TerminalPalette::kSixteen}, Colours(0, 0)},
      {{0x9C, TerminalPalette::kEight}, Colours(1, 4, true, true)},
      {{0x4F, TerminalPalette::kEight}, Colours(7, 1, true)},
      {{0x17, TerminalPalette::kEight}, Colours(7, 4)},
      {{0x07, TerminalPalette::kMonochrome}, Mono(false, false)},
      {{0x0F, TerminalPalette::kMonochrome}, Mono(true, false)},
      {{0x7F, TerminalPalette::kMonochrome}, Mono(true, true)},
      {{0x70, TerminalPalette::kMonochrome}, Mono(false, true)},
      {{0x01, TerminalPalette::kMonochrome}, Mono(false, false, true)},
      {{0x00, TerminalPalette::kMonochrome}, Mono(false, false, false, true)},
      {{0x8F, TerminalPalette::kMonochrome}, Mono(true, false, false, false, true)},
  };
  ExpectCases(cases, [](int attribute, TerminalPalette palette) {
    return StyleOfAttribute(static_cast<uint8_t>(attribute), palette);
  });
}

}  // namespace
}  // namespace dkl
