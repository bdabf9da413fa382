/*
 * Passes screen, cursor, port and interrupt calls on to the adapter in the shared state, and keeps
 * the vector table there. Each service first ends a run of idle keyboard polls. ReadPort and the
 * two store methods also cooperate through a pair of flags, from which CountStore works out
 * whether a cell was written under cover of a retrace.
 */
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

// One status read covers one cell at most: the first store sets stored_since_read, so the next is
// snow-safe only after another read that shows a retrace. The test must come before the flag is
// set, or no store would ever qualify.
void CountStore(VirtualState& s) {
  ++s.video_stores;
  if (!s.video.interrupts_enabled() && s.last_read_in_retrace && !s.stored_since_read) {
    ++s.snow_safe_stores;
  }
  s.stored_since_read = true;
}

}  // namespace

uint8_t VirtualVideo::BiosVideoMode() {
  state_.Serve();
  return state_.video.mode();
}

uint16_t VirtualVideo::BiosScreenColumns() {
  state_.Serve();
  return state_.video.columns();
}

uint8_t VirtualVideo::ScreenRows() {
  state_.Serve();
  return state_.video.rows();
}

void VirtualVideo::SetVideoMode(uint8_t mode) {
  state_.Serve();
  state_.video.SetMode(mode);
}

void VirtualVideo::LoadFont8x8() {
  state_.Serve();
  state_.video.LoadFont8x8();
}

uint8_t VirtualVideo::CharacterGeneratorRows() {
  state_.Serve();
  return state_.video.CharacterGeneratorRows();
}

void VirtualVideo::SetCursorType(uint8_t start_line, uint8_t end_line) {
  state_.Serve();
  state_.video.SetCursorType(start_line, end_line);
}

void VirtualVideo::SetCursorPosition(CursorPosition position) {
  state_.Serve();
  state_.video.SetCursor(position);
}

CursorPosition VirtualVideo::GetCursorPosition() {
  state_.Serve();
  return state_.video.cursor();
}

void VirtualVideo::ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) {
  state_.Serve();
  state_.video.ScrollUp(rectangle, lines, attribute);
}

void VirtualVideo::Beep() {
  state_.Serve();
  state_.beeped = true;
}

uint16_t VirtualVideo::LoadVideoCell(uint16_t segment, uint32_t offset) {
  state_.Serve();
  return state_.video.Load(segment, offset);
}

void VirtualVideo::StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) {
  state_.Serve();
  CountStore(state_);
  state_.video.Store(segment, offset, cell);
}

void VirtualVideo::StoreVideoBlock(uint16_t segment, uint32_t offset,
                                   std::span<const uint16_t> cells) {
  state_.Serve();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    CountStore(state_);
    // A cell takes two bytes, so cell 3 goes to offset + 6. Counting happens per cell: a block of
    // 80 adds 80 to video_stores but at most 1 to snow_safe_stores.
    state_.video.Store(segment, offset + static_cast<uint32_t>(2 * i), cells[i]);
  }
}

uint8_t VirtualVideo::ReadPort(uint16_t port) {
  state_.Serve();
  // Returns before the flags are touched, so reading another port neither grants nor ends cover
  // for a store.
  if (port != kCgaStatusPort) return 0xFF;  // nothing answers on other ports
  const uint8_t status = state_.video.ReadStatusPort();
  state_.last_read_in_retrace = (status & kRetraceBit) != 0;
  state_.stored_since_read = false;
  return status;
}

void VirtualVideo::DisableInterrupts() {
  state_.Serve();
  state_.video.set_interrupts_enabled(false);
}

void VirtualVideo::EnableInterrupts() {
  state_.Serve();
  state_.video.set_interrupts_enabled(true);
}

uint32_t VirtualVideo::GetVector(uint8_t number) {
  state_.Serve();
  return state_.vectors[number];
}

void VirtualVideo::SetVector(uint8_t number, uint32_t address) {
  state_.Serve();
  // The event holds only the new address; a test that wants the old one must read it before this
  // call.
  state_.events.push_back("SetVector " + Hex(number, 2) + " " + Hex(address, 8));
  state_.vectors[number] = address;
}

}  // namespace dkl
