/*
 * Picks one of two attribute sets and a backdrop character by display mode, then hands out
 * attributes by named index. The choice must come before any colour is selected, since the table's
 * entries start as zero.
 */
#include "screen/colour_table.h"

#include "screen/screen.h"

namespace dkl {

namespace {

// Entries follow the order of ColourIndex in both sets: entry 2, 0x9C here, is kPrompt.
constexpr std::array<uint16_t, 11> kColourSet = {0x17, 0x07, 0x9C, 0x2F, 0x2E, 0x4F,
                                                 0x5E, 0x5F, 0x3E, 0x3F, 0x71};
constexpr std::array<uint16_t, 11> kMonochromeSet = {0x07, 0x07, 0x8F, 0x7F, 0x7F, 0x7F,
                                                     0x7F, 0x7F, 0x7F, 0x7F, 0x07};
constexpr uint8_t kFullBlock = 219;
constexpr uint8_t kLightShade = 176;

}  // namespace

void ChooseColourTable(Screen& s) {
  const uint16_t mode = s.console.DisplayMode;
  const bool colour = mode == 3 || mode == 1;
  s.colours.entries = colour ? kColourSet : kMonochromeSet;
  s.colours.BackdropChar = colour ? kFullBlock : kLightShade;
}

void SelectColour(Screen& s, ColourIndex index) {
  // The index is not checked: only the eleven named ones exist.
  s.console.CurrentAttribute =
      static_cast<uint8_t>(s.colours.entries[static_cast<uint16_t>(index)] & 0xFF);
}

}  // namespace dkl
