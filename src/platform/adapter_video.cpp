/*
 * Turns the video role's calls into work on the adapter and the vector table that a derived
 * machine hands out through adapter() and vectors(). The class keeps no state of its own: both are
 * fetched anew in each call that needs them, after Serve has returned, so a service sees whatever
 * Serve changed. An override that calls the version here should leave Serve to it, or the machine
 * is told twice.
 */
#include "platform/adapter_video.h"

namespace dkl {

uint8_t AdapterVideo::BiosVideoMode() {
  Serve();
  return adapter().mode();
}

uint16_t AdapterVideo::BiosScreenColumns() {
  Serve();
  return adapter().columns();
}

uint8_t AdapterVideo::ScreenRows() {
  Serve();
  return adapter().rows();
}

void AdapterVideo::SetVideoMode(uint8_t mode) {
  Serve();
  adapter().SetMode(mode);
}

void AdapterVideo::LoadFont8x8() {
  Serve();
  adapter().LoadFont8x8();
}

uint8_t AdapterVideo::CharacterGeneratorRows() {
  Serve();
  return adapter().CharacterGeneratorRows();
}

void AdapterVideo::SetCursorType(uint8_t start_line, uint8_t end_line) {
  Serve();
  adapter().SetCursorType(start_line, end_line);
}

void AdapterVideo::SetCursorPosition(CursorPosition position) {
  Serve();
  adapter().SetCursor(position);
}

CursorPosition AdapterVideo::GetCursorPosition() {
  Serve();
  return adapter().cursor();
}

void AdapterVideo::ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) {
  Serve();
  adapter().ScrollUp(rectangle, lines, attribute);
}

void AdapterVideo::Beep() {
  Serve();
}

uint16_t AdapterVideo::LoadVideoCell(uint16_t segment, uint32_t offset) {
  Serve();
  return adapter().Load(segment, offset);
}

void AdapterVideo::StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) {
  Serve();
  adapter().Store(segment, offset, cell);
}

void AdapterVideo::StoreVideoBlock(uint16_t segment, uint32_t offset,
                                   std::span<const uint16_t> cells) {
  Serve();
  adapter().StoreBlock(segment, offset, cells);
}

uint8_t AdapterVideo::ReadPort(uint16_t port) {
  Serve();
  // Serve has already run for an unanswered port too, so a loop polling one still counts as
  // activity.
  return port == kCgaStatusPort ? adapter().ReadStatusPort() : 0xFF;
}

void AdapterVideo::DisableInterrupts() {
  Serve();
  adapter().set_interrupts_enabled(false);
}

void AdapterVideo::EnableInterrupts() {
  Serve();
  adapter().set_interrupts_enabled(true);
}

uint32_t AdapterVideo::GetVector(uint8_t number) {
  Serve();
  // A uint8_t index runs from 0 to 255, exactly the table's 256 entries, so no range check is
  // needed.
  return vectors()[number];
}

void AdapterVideo::SetVector(uint8_t number, uint32_t address) {
  Serve();
  vectors()[number] = address;
}

}  // namespace dkl
