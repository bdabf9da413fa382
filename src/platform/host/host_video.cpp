/*
 * Answers the video services from adapter_ and vectors_, after a note to the console in each one.
 * Nothing here draws: a changed cell, cursor or mode stays in the adapter until another role
 * passes it to HostConsoleIo::Flush, as HostKeyboard does before it polls or waits. The
 * constructor asks the console for the starting mode, so the console must be able to answer by
 * then.
 */
#include "platform/host/host_video.h"

namespace dkl {

// Every service but the key test tells the console, whose stuck-poll watch then starts again.

HostVideo::HostVideo(HostConsoleIo& io)
    : io_(io), adapter_(AdapterKind::kVga, io.StartupVideoMode()) {}

uint8_t HostVideo::BiosVideoMode() {
  io_.NoteOtherService();
  return adapter_.mode();
}

uint16_t HostVideo::BiosScreenColumns() {
  io_.NoteOtherService();
  return adapter_.columns();
}

uint8_t HostVideo::ScreenRows() {
  io_.NoteOtherService();
  return adapter_.rows();
}

void HostVideo::SetVideoMode(uint8_t mode) {
  io_.NoteOtherService();
  adapter_.SetMode(mode);
}

void HostVideo::LoadFont8x8() {
  io_.NoteOtherService();
  adapter_.LoadFont8x8();
}

uint8_t HostVideo::CharacterGeneratorRows() {
  io_.NoteOtherService();
  return adapter_.CharacterGeneratorRows();
}

void HostVideo::SetCursorType(uint8_t start_line, uint8_t end_line) {
  io_.NoteOtherService();
  adapter_.SetCursorType(start_line, end_line);
}

void HostVideo::SetCursorPosition(CursorPosition position) {
  io_.NoteOtherService();
  adapter_.SetCursor(position);
}

CursorPosition HostVideo::GetCursorPosition() {
  io_.NoteOtherService();
  return adapter_.cursor();
}

void HostVideo::ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) {
  io_.NoteOtherService();
  adapter_.ScrollUp(rectangle, lines, attribute);
}

// The note is still needed without a sound: a program that beeps between key tests thereby
// restarts the stuck-poll watch.
void HostVideo::Beep() {
  io_.NoteOtherService();
}

uint16_t HostVideo::LoadVideoCell(uint16_t segment, uint32_t offset) {
  io_.NoteOtherService();
  return adapter_.Load(segment, offset);
}

void HostVideo::StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) {
  io_.NoteOtherService();
  adapter_.Store(segment, offset, cell);
}

void HostVideo::StoreVideoBlock(uint16_t segment, uint32_t offset,
                                std::span<const uint16_t> cells) {
  io_.NoteOtherService();
  adapter_.StoreBlock(segment, offset, cells);
}

uint8_t HostVideo::ReadPort(uint16_t port) {
  io_.NoteOtherService();
  // Only the CGA status port is modelled; other ports read as 0xFF, all bits set.
  return port == kCgaStatusPort ? adapter_.ReadStatusPort() : 0xFF;
}

void HostVideo::DisableInterrupts() {
  io_.NoteOtherService();
  adapter_.set_interrupts_enabled(false);
}

void HostVideo::EnableInterrupts() {
  io_.NoteOtherService();
  adapter_.set_interrupts_enabled(true);
}

uint32_t HostVideo::GetVector(uint8_t number) {
  io_.NoteOtherService();
  // A uint8_t number runs from 0 to 255 and the table has 256 entries, so no bounds check is
  // needed. A vector that was not set before reads as 0.
  return vectors_[number];
}

void HostVideo::SetVector(uint8_t number, uint32_t address) {
  io_.NoteOtherService();
  vectors_[number] = address;
}

}  // namespace dkl
