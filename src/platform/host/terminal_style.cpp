#include "platform/host/terminal_style.h"

#include <array>
#include <cstdlib>

namespace dkl {

bool NoColourWanted() {
  const char* no_color = std::getenv("NO_COLOR");
  return no_color != nullptr && *no_color != '\0';
}

namespace {

// The PC orders its colours blue, green, red in bits 0-2; terminals red, green, blue.
constexpr std::array<int16_t, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBlink = 0x80;

}  // namespace

TerminalStyle StyleOfAttribute(uint8_t attribute, TerminalPalette palette) {
  TerminalStyle style;
  style.blink = (attribute & kBlink) != 0;
  const uint8_t foreground = attribute & 0x07;
  const uint8_t background = (attribute >> 4) & 0x07;
  const bool bright = (attribute & kBright) != 0;
  switch (palette) {
    case TerminalPalette::kSixteen:
      style.foreground = static_cast<int16_t>(kTerminalColour[foreground] + (bright ? 8 : 0));
      style.background = kTerminalColour[background];
      break;
    case TerminalPalette::kEight:
      style.foreground = kTerminalColour[foreground];
      style.background = kTerminalColour[background];
      style.bold = bright;
      break;
    case TerminalPalette::kMonochrome:
      // The monochrome display knows normal, bright, underlined, reverse and invisible cells.
      style.bold = bright;
      style.reverse = background != 0;
      style.underline = background == 0 && foreground == 1;
      style.invisible = background == 0 && foreground == 0;
      break;
  }
  return style;
}

}  // namespace dkl
