/*
 * Builds runs of character and attribute cells and stores them at window-relative positions,
 * bypassing the cursor. Text and repeated characters share one clipping step, while a window fill
 * goes straight to the cell store. The framed box is made of such runs and narrows the shared
 * console window at the end, so later writes count from inside the frame.
 */
#include "screen/direct_video.h"

#include <algorithm>
#include <array>
#include <span>

#include "screen/screen.h"
#include "screen/video_store.h"

namespace dkl {

namespace {

constexpr std::size_t kMaxRun = 255;
constexpr std::size_t kMaxCaption = 63;

// The clipping shared by PutText and PutRun: the start must lie inside the window, the run is
// cut at the right edge and never continues on the next row.
void PutCells(Screen& s, uint8_t x, uint8_t y, std::span<const uint16_t> cells) {
  // Window positions start at 1: with left 28, x 3 is screen column 30. The sums are unsigned
  // ints, so they can pass 255 and be refused instead of wrapping in a byte.
  const Window& w = s.console.window;
  const unsigned column = w.left + x - 1u;
  const unsigned row = w.top + y - 1u;
  if (x == 0 || column > kMaxRun || column > w.right) return;
  if (y == 0 || row > kMaxRun || row > w.bottom) return;
  // Cells left up to and including the right edge: from column 70 with right 75, six fit.
  const std::size_t count = std::min<std::size_t>(cells.size(), w.right - column + 1u);
  if (count == 0) return;
  StoreCells(s, static_cast<uint8_t>(column), static_cast<uint8_t>(row), cells.first(count));
}

// A value the box computes as a column, row or count must fit a byte.
uint8_t CheckedByte(Screen& s, int value) {
  if (value < 0 || value > 255) s.runtime.Raise(runtime_error::kRangeCheck);
  return static_cast<uint8_t>(value);
}

}  // namespace

void PutText(Screen& s, uint8_t x, uint8_t y, std::string_view text, uint8_t attribute) {
  std::array<uint16_t, kMaxRun> cells{};
  const std::size_t count = std::min(text.size(), kMaxRun);
  for (std::size_t i = 0; i < count; ++i) {
    cells[i] = MakeCell(static_cast<uint8_t>(text[i]), attribute);
  }
  PutCells(s, x, y, std::span(cells).first(count));
}

void PutRun(Screen& s, uint8_t x, uint8_t y, uint8_t count, uint8_t character, uint8_t attribute) {
  std::array<uint16_t, kMaxRun> cells{};
  std::fill_n(cells.begin(), count, MakeCell(character, attribute));
  PutCells(s, x, y, std::span(cells).first(count));
}

void FillWindow(Screen& s, uint8_t character, uint8_t attribute) {
  const Window w = s.console.window;
  // A frame can leave an empty interior, with right below left; the unsigned width could then wrap
  // to a huge count.
  if (w.right < w.left) return;
  std::array<uint16_t, kMaxRun> cells{};
  const std::size_t width = w.right - w.left + 1u;
  std::fill_n(cells.begin(), width, MakeCell(character, attribute));
  // The counter is wider than a byte, so the loop also ends when bottom is 255.
  for (unsigned row = w.top; row <= w.bottom; ++row) {
    StoreCells(s, w.left, static_cast<uint8_t>(row), std::span(cells).first(width));
  }
}

void DrawFramedBox(Screen& s, std::string_view caption, const BoxFrame& frame,
                   uint8_t caption_attribute, uint8_t frame_attribute) {
  OperationScope scope(s.runtime, "DrawFramedBox");
  const Window w = s.console.window;
  const uint8_t width = CheckedByte(s, w.right - w.left + 1);
  const uint8_t height = CheckedByte(s, w.bottom - w.top + 1);
  std::string_view text = caption.substr(0, kMaxCaption);

  PutRun(s, 1, 1, 1, frame.top_left, frame_attribute);
  // The edge lies between the corners. A one-column window gives -1 and raises the range error,
  // after the first corner is already drawn.
  const uint8_t edge = CheckedByte(s, width - 2);
  PutRun(s, 2, 1, edge, frame.top, frame_attribute);
  PutRun(s, width, 1, 1, frame.top_right, frame_attribute);

  text = text.substr(0, edge);
  // Centres what is left of the caption: width 18 and 14 characters give (18 - 14) / 2 + 1 = 3, so
  // one edge cell shows on either side between caption and corner. It is written after the edge
  // because it replaces edge cells.
  const auto x = CheckedByte(s, (width - static_cast<int>(text.size())) / 2 + 1);
  PutText(s, x, 1, text, caption_attribute);

  // Rows between the corners only; a height of 2 has none.
  for (int y = 2; y <= height - 1; ++y) {
    PutRun(s, 1, static_cast<uint8_t>(y), 1, frame.left, frame_attribute);
    PutRun(s, width, static_cast<uint8_t>(y), 1, frame.right, frame_attribute);
  }

  PutRun(s, 1, height, 1, frame.bottom_left, frame_attribute);
  PutRun(s, 2, height, edge, frame.bottom, frame_attribute);
  PutRun(s, width, height, 1, frame.bottom_right, frame_attribute);

  // The new window is not validated: a box drawn in a two-row window leaves an empty one.
  s.console.window = {CheckedByte(s, w.left + 1), CheckedByte(s, w.top + 1),
                      CheckedByte(s, w.right - 1), CheckedByte(s, w.bottom - 1)};
}

}  // namespace dkl
