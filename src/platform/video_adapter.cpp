/*
 * Simulates a display adapter in memory, with one array of cells for the colour segment and one
 * for the monochrome. The current mode decides which array is on display and how wide a row is,
 * and cell coordinates are turned into byte offsets from that. Direct loads and stores name their
 * own segment, so they can reach the array that is not displayed. Accesses outside both arrays are
 * harmless: loads give 0 and stores are dropped.
 */
#include "platform/video_adapter.h"

#include <algorithm>

namespace dkl {

namespace {
constexpr uint16_t kBlankCell = 0x0720;
}

VideoAdapter::VideoAdapter(AdapterKind kind, uint8_t mode) : kind_(kind), mode_(mode) {
  colour_memory_.fill(kBlankCell);
  monochrome_memory_.fill(kBlankCell);
}

uint16_t VideoAdapter::columns() const {
  return (mode_ == 0 || mode_ == 1 || mode_ == 0x0D || mode_ == 0x13) ? 40 : 80;
}

uint16_t VideoAdapter::display_segment() const {
  return mode_ == 7 ? kMonochromeVideoSegment : kColourVideoSegment;
}

void VideoAdapter::SetMode(uint8_t mode) {
  mode_ = mode;
  rows_ = 25;
  cursor_ = {};
  cursor_start_ = 6;
  cursor_end_ = 7;
  // Relies on mode_ being set above, as that picks the segment; the other array keeps its
  // contents.
  SegmentMemory(display_segment())->fill(kBlankCell);
}

void VideoAdapter::LoadFont8x8() {
  if (kind_ == AdapterKind::kCga) return;
  rows_ = kind_ == AdapterKind::kEga ? 43 : 50;
  cursor_ = {};
  SegmentMemory(display_segment())->fill(kBlankCell);
}

uint8_t VideoAdapter::CharacterGeneratorRows() const {
  // 24 for the usual 25 rows, 42 on EGA after the 8x8 font is loaded.
  return kind_ == AdapterKind::kCga ? 0 : static_cast<uint8_t>(rows_ - 1);
}

void VideoAdapter::SetCursorType(uint8_t start_line, uint8_t end_line) {
  cursor_start_ = start_line;
  cursor_end_ = end_line;
}

void VideoAdapter::ScrollUp(CellRectangle r, uint8_t lines, uint8_t attribute) {
  // Without this limit a column past the right edge would land in the next row, since cells are
  // stored row after row.
  const uint16_t last_column = std::min<uint16_t>(r.right, columns() - 1);
  const uint16_t last_row = std::min<uint16_t>(r.bottom, rows_ - 1);
  // Also turns away inverted rectangles, so the height below is at least 1.
  if (r.left > last_column || r.top > last_row) return;
  const uint16_t height = last_row - r.top + 1;
  // A shift of the full height puts every source row below the rectangle, which blanks all of it.
  const uint16_t shift = (lines == 0 || lines >= height) ? height : lines;
  const uint16_t blank = static_cast<uint16_t>((attribute << 8) | 0x20);
  // Top to bottom, so that each row is read before it is overwritten. With rows 5 to 10 and 2
  // lines, row 5 takes row 7, row 8 takes row 10, and rows 9 and 10 become blank.
  for (uint16_t row = r.top; row <= last_row; ++row) {
    for (uint16_t column = r.left; column <= last_column; ++column) {
      const uint16_t source_row = row + shift;
      SetCellAt(column, row, source_row <= last_row ? CellAt(column, source_row) : blank);
    }
  }
}

std::array<uint16_t, VideoAdapter::kSegmentCells>* VideoAdapter::SegmentMemory(uint16_t segment) {
  if (segment == kColourVideoSegment) return &colour_memory_;
  if (segment == kMonochromeVideoSegment) return &monochrome_memory_;
  return nullptr;
}

const std::array<uint16_t, VideoAdapter::kSegmentCells>* VideoAdapter::SegmentMemory(
    uint16_t segment) const {
  if (segment == kColourVideoSegment) return &colour_memory_;
  if (segment == kMonochromeVideoSegment) return &monochrome_memory_;
  return nullptr;
}

uint16_t VideoAdapter::Load(uint16_t segment, uint32_t offset) const {
  const auto* memory = SegmentMemory(segment);
  // Offsets count bytes and a cell takes two, so 160 and 161 both mean cell 80.
  const uint32_t index = offset / 2;
  if (memory == nullptr || index >= kSegmentCells) return 0;
  return (*memory)[index];
}

void VideoAdapter::Store(uint16_t segment, uint32_t offset, uint16_t cell) {
  auto* memory = SegmentMemory(segment);
  const uint32_t index = offset / 2;
  if (memory != nullptr && index < kSegmentCells) (*memory)[index] = cell;
}

void VideoAdapter::StoreBlock(uint16_t segment, uint32_t offset, std::span<const uint16_t> cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) Store(segment, offset + 2 * i, cells[i]);
}

uint8_t VideoAdapter::ReadStatusPort() {
  ++status_port_reads_;
  // Bit 0 changes on every read, 0 first and then 1, so a loop that polls for either state soon
  // ends.
  return (status_port_reads_ % 2) == 0 ? 0x01 : 0x00;
}

uint16_t VideoAdapter::CellAt(uint16_t column, uint16_t row) const {
  // At 80 columns, column 5 of row 2 is cell 165, at byte offset 330.
  return Load(display_segment(), (static_cast<uint32_t>(row) * columns() + column) * 2);
}

void VideoAdapter::SetCellAt(uint16_t column, uint16_t row, uint16_t cell) {
  Store(display_segment(), (static_cast<uint32_t>(row) * columns() + column) * 2, cell);
}

}  // namespace dkl
