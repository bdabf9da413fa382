// The video buffer drawn on the terminal through ncurses: code page 437 glyphs, the attribute's
// colours in the palette the terminal has, the cursor; only the cells that changed since the
// last drawing are sent.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/terminal_style.h"
#include "platform/video_adapter.h"

namespace dkl {

class TerminalScreen {
 public:
  void Draw(const VideoAdapter& video, TerminalPalette palette);
  void RedrawAll() { redraw_all_ = true; }

 private:
  std::vector<uint16_t> shown_;  // the cells on the terminal
  uint16_t shown_columns_ = 0;
  uint16_t shown_rows_ = 0;
  TerminalPalette shown_palette_ = TerminalPalette::kSixteen;
  bool redraw_all_ = true;
  int cursor_shown_ = -1;
};

}  // namespace dkl
