// How a PC text attribute looks on a terminal: the colours in the terminal's numbering and the
// character attributes, for terminals with 16 colours, with 8, and in monochrome.
#pragma once

#include <cstdint>

namespace dkl {

enum class TerminalPalette : uint8_t {
  kSixteen,     // 16 foreground colours: bright ones as colours 8 to 15
  kEight,       // 8 colours: bright foregrounds in bold
  kMonochrome,  // no colours: mode 7, where a background means reverse video
};

struct TerminalStyle {
  int16_t foreground = -1;  // terminal colour number; -1 for the terminal's own
  int16_t background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool invisible = false;
  friend bool operator==(const TerminalStyle&, const TerminalStyle&) = default;
};

// Whether the user asked for no colours: NO_COLOR set and not empty. The host then reports the
// monochrome mode 7, drawn or not.
bool NoColourWanted();

// Attribute bits 0-3 are the foreground, 4-6 the background, 7 blink.
TerminalStyle StyleOfAttribute(uint8_t attribute, TerminalPalette palette);

}  // namespace dkl
