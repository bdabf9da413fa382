// The program's screen furniture: backdrop and shadow areas, the title area and the drive-walk
// status screen with its panels.
#pragma once

#include <cstdint>

namespace dkl {

struct Program;

// Fills the screen rectangle with the backdrop character in the attribute (a value, not an
// index); the rectangle stays the current window.
void FillArea(Program& p, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute);

// The title box with its shadow and the two rules across rows 2 and 3, captioned with the
// program's name, its version and the notice line. Expects the backdrop drawn and Normal
// selected; leaves the title box's interior as the window and Title selected.
void DrawTitleArea(Program& p);

// The whole drive-walk status screen: backdrop, title area, six panels with their shadows.
// Leaves the whole screen as the window.
void DrawStatusScreen(Program& p);

}  // namespace dkl
