/*
 * Turns the video buffer into text in two passes: the first decodes every row and finds the lowest
 * one to print, the second converts those rows to UTF-8.
 */
#include "platform/host/final_screen.h"

#include <algorithm>
#include <vector>

#include "platform/cp437.h"

namespace dkl {

namespace {

// Bytes that show as nothing: the blank, NUL and the no-break space.
bool IsBlank(uint8_t character) {
  return character == 0x20 || character == 0x00 || character == 0xFF;
}

Bytes RowText(const VideoAdapter& video, uint16_t row) {
  Bytes text;
  for (uint16_t column = 0; column < video.columns(); ++column) {
    text += static_cast<char>(video.CellAt(column, row) & 0xFF);
  }
  // base() points just past the last visible character: for "AB" and two blanks the erase starts
  // at index 2. A row of blanks gives rend(), whose base is begin(), and becomes empty.
  const auto last = std::find_if(text.rbegin(), text.rend(),
                                 [](char c) { return !IsBlank(static_cast<uint8_t>(c)); });
  text.erase(last.base(), text.end());
  return text;
}

}  // namespace

std::string FinalScreenText(const VideoAdapter& video) {
  const uint16_t rows = video.rows();
  if (rows == 0) return {};
  std::vector<Bytes> lines;
  lines.reserve(rows);
  // Clamped to the last row, because the second pass indexes lines up to it.
  uint16_t last = std::min<uint16_t>(video.cursor().row, rows - 1);
  bool shown = false;
  for (uint16_t row = 0; row < rows; ++row) {
    lines.push_back(RowText(video, row));
    if (lines.back().empty()) continue;
    shown = true;
    last = std::max(last, row);
  }
  if (!shown) return {};
  std::string text;
  for (uint16_t row = 0; row <= last; ++row) {
    text += Cp437ToUtf8(lines[row]);
    text += '\n';
  }
  return text;
}

}  // namespace dkl
