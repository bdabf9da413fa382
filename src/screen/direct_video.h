// The direct writer: cells stored straight into video memory at window-relative positions,
// clipped to the current window, without moving the cursor or touching the current attribute;
// and the framed, captioned boxes of every screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace dkl {

struct Screen;

// The eight characters of a box frame, in the order the members are listed.
struct BoxFrame {
  uint8_t top_left = 0;
  uint8_t top = 0;
  uint8_t top_right = 0;
  uint8_t left = 0;
  uint8_t right = 0;
  uint8_t bottom_left = 0;
  uint8_t bottom = 0;
  uint8_t bottom_right = 0;
};

// The one frame of every box: single-line corners and sides, double-line top and bottom.
inline constexpr BoxFrame PanelFrame = {218, 205, 191, 179, 179, 192, 205, 217};

// Stores the text from window position (x, y) rightwards in the attribute. A write that starts
// outside the window is dropped whole; one that runs past the right edge is cut there.
void PutText(Screen& s, uint8_t x, uint8_t y, std::string_view text, uint8_t attribute);
// Stores `count` copies of the character, clipped like PutText.
void PutRun(Screen& s, uint8_t x, uint8_t y, uint8_t count, uint8_t character, uint8_t attribute);
// Stores the character in every cell of the current window.
void FillWindow(Screen& s, uint8_t character, uint8_t attribute);
// Frames the current window with the caption (at most 63 characters, cut to fit) centred in the
// top edge, then shrinks the window to the interior. A width or height that gives a column, row
// or count outside 0 to 255 ends the program with runtime error 201.
void DrawFramedBox(Screen& s, std::string_view caption, const BoxFrame& frame,
                   uint8_t caption_attribute, uint8_t frame_attribute);

}  // namespace dkl
