// The colour table: eleven attributes by named index and the backdrop character, chosen once at
// start-up by display mode.
#pragma once

#include <array>
#include <cstdint>

namespace dkl {

struct Screen;

enum class ColourIndex : uint16_t {
  kTitleRule = 0,
  kNormal = 1,
  kPrompt = 2,
  kPanel = 3,
  kValueText = 4,
  kTitle = 5,
  kInfoText = 6,
  kInfoPanel = 7,
  kTotalsText = 8,
  kTotalsPanel = 9,
  kBackdrop = 10,
};

struct ColourTable {
  std::array<uint16_t, 11> entries{};
  uint8_t BackdropChar = 219;

  uint8_t operator[](ColourIndex index) const {
    return static_cast<uint8_t>(entries[static_cast<uint16_t>(index)] & 0xFF);
  }
};

// Fills the table from DisplayMode: the colour set for modes 3 and 1, the monochrome set else.
void ChooseColourTable(Screen& s);
// CurrentAttribute := the table's attribute at the index.
void SelectColour(Screen& s, ColourIndex index);

}  // namespace dkl
