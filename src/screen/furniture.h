// The program's screen furniture: backdrop and shadow areas, the title area and the drive-walk
// status screen with its panels.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/colour_table.h"
#include "screen/text_console.h"
#include "state/run_state.h"

namespace dkl {

struct Screen;

// A framed box of the program's screens: its rectangle, the colour of its frame and caption,
// the colour its interior is cleared in, and its shadow's extra depth below the usual one row.
struct Panel {
  Window area;
  ColourIndex colour = ColourIndex::kPanel;
  std::string_view caption;
  ColourIndex interior = ColourIndex::kPanel;
  uint8_t deeper_shadow_rows = 0;
};

// Fills the screen rectangle with the backdrop character in the attribute (a value, not an
// index); the rectangle stays the current window.
void FillArea(Screen& s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute);

// A panel's shadow: its rectangle moved two columns right and one row down (and as many rows
// deeper as the panel says), in black. Drawn before the panel, since panels may cover it.
void DrawPanelShadow(Screen& s, const Panel& panel);
// The panel itself: cleared in its interior colour and framed with its caption. Leaves the
// panel's interior as the window and the interior colour selected.
void DrawPanel(Screen& s, const Panel& panel);
// Shadow, then panel, for a panel that no other covers.
void DrawShadowedPanel(Screen& s, const Panel& panel);

// The title box with its shadow and the two rules across rows 2 and 3, captioned with the
// program's name, the run's version and notice line. Expects the backdrop drawn and Normal
// selected; leaves the title box's interior as the window and Title selected.
void DrawTitleArea(Screen& s, const RunState& run);

// The whole drive-walk status screen: backdrop, title area, six panels with their shadows.
// Leaves the whole screen as the window.
void DrawStatusScreen(Screen& s, const RunState& run);

}  // namespace dkl
