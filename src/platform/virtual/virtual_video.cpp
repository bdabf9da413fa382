#include "platform/virtual/virtual_video.h"

#include <string>

namespace dkl {

namespace {

constexpr uint8_t kRetraceBit = 0x01;

// Fills the text from the right and drops digits that do not fit: Hex(0x21, 8) gives 00000021,
// Hex(0x121, 2) gives 21.
std::string Hex(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

// Counts the stores of a run of cells. Only the first can be snow-free: interrupts disabled and
// the status port's last read showing a retrace, with no store since that read.
void CountStores(VirtualState& s, std::size_t cells) {
  if (cells == 0) return;
  s.video_stores += static_cast<uint32_t>(cells);
  if (!s.video.interrupts_enabled() && s.last_read_in_retrace && !s.stored_since_read) {
    ++s.snow_safe_stores;
  }
  s.stored_since_read = true;
}

}  // namespace

void VirtualVideo::Beep() {
  AdapterVideo::Beep();
  state_.beeped = true;
}

void VirtualVideo::StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) {
  CountStores(state_, 1);
  AdapterVideo::StoreVideoCell(segment, offset, cell);
}

void VirtualVideo::StoreVideoBlock(uint16_t segment, uint32_t offset,
                                   std::span<const uint16_t> cells) {
  CountStores(state_, cells.size());
  AdapterVideo::StoreVideoBlock(segment, offset, cells);
}

uint8_t VirtualVideo::ReadPort(uint16_t port) {
  const uint8_t value = AdapterVideo::ReadPort(port);
  if (port == kCgaStatusPort) {
    state_.last_read_in_retrace = (value & kRetraceBit) != 0;
    state_.stored_since_read = false;
  }
  return value;
}

void VirtualVideo::SetVector(uint8_t number, uint32_t address) {
  state_.events.push_back("SetVector " + Hex(number, 2) + " " + Hex(address, 8));
  AdapterVideo::SetVector(number, address);
}

}  // namespace dkl
