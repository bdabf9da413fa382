// The display adapter as the BIOS and video memory present it, shared by the host and the
// virtual machine so that both behave alike: text modes, rows, cursor, scrolling, memory, port.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/dos_types.h"
#include "platform/video.h"

namespace dkl {

enum class AdapterKind : uint8_t { kCga, kEga, kVga };

class VideoAdapter {
 public:
  static constexpr uint32_t kSegmentCells = 16384;  // 32 KiB of cells behind each segment

  explicit VideoAdapter(AdapterKind kind = AdapterKind::kVga, uint8_t mode = 3);

  AdapterKind kind() const { return kind_; }
  uint8_t mode() const { return mode_; }
  uint16_t columns() const;
  uint8_t rows() const { return rows_; }
  uint16_t display_segment() const;  // B000h in mode 7, B800h otherwise

  // BIOS services.
  void SetMode(uint8_t mode);
  void LoadFont8x8();
  uint8_t CharacterGeneratorRows() const;
  void SetCursorType(uint8_t start_line, uint8_t end_line);
  uint8_t cursor_start_line() const { return cursor_start_; }
  uint8_t cursor_end_line() const { return cursor_end_; }
  // A start line past the end line, or bit 5 of the start line, hides the cursor.
  bool cursor_visible() const {
    return cursor_start_ <= cursor_end_ && (cursor_start_ & 0x20) == 0;
  }
  void SetCursor(CursorPosition position) { cursor_ = position; }
  CursorPosition cursor() const { return cursor_; }
  void ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute);

  // Video memory; offsets are in bytes, a store beyond the segment is lost.
  uint16_t Load(uint16_t segment, uint32_t offset) const;
  void Store(uint16_t segment, uint32_t offset, uint16_t cell);
  void StoreBlock(uint16_t segment, uint32_t offset, std::span<const uint16_t> cells);

  // The CGA status port: bit 0 (retrace) changes at every read.
  uint8_t ReadStatusPort();
  uint32_t status_port_reads() const { return status_port_reads_; }
  void set_interrupts_enabled(bool enabled) { interrupts_enabled_ = enabled; }
  bool interrupts_enabled() const { return interrupts_enabled_; }
  bool in_retrace() const { return (status_port_reads_ % 2) == 0 && status_port_reads_ > 0; }

  // What the display shows: the cell at a 0-based column and row of the displayed segment.
  uint16_t CellAt(uint16_t column, uint16_t row) const;
  void SetCellAt(uint16_t column, uint16_t row, uint16_t cell);

 private:
  std::array<uint16_t, kSegmentCells>* SegmentMemory(uint16_t segment);
  const std::array<uint16_t, kSegmentCells>* SegmentMemory(uint16_t segment) const;

  AdapterKind kind_;
  uint8_t mode_ = 3;
  uint8_t rows_ = 25;
  uint8_t cursor_start_ = 6;
  uint8_t cursor_end_ = 7;
  CursorPosition cursor_{};
  uint32_t status_port_reads_ = 0;
  bool interrupts_enabled_ = true;
  std::array<uint16_t, kSegmentCells> colour_memory_{};
  std::array<uint16_t, kSegmentCells> monochrome_memory_{};
};

}  // namespace dkl
