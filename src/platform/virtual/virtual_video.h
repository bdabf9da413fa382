// The virtual machine's video role: the shared display adapter, with every store counted and
// the snow-free ones told apart, the bell noted, and vector exchanges recorded.
#pragma once

#include "platform/video.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualVideo : public Video {
 public:
  explicit VirtualVideo(VirtualState& state) : state_(state) {}

  uint8_t BiosVideoMode() override;
  uint16_t BiosScreenColumns() override;
  uint8_t ScreenRows() override;
  void SetVideoMode(uint8_t mode) override;
  void LoadFont8x8() override;
  uint8_t CharacterGeneratorRows() override;
  void SetCursorType(uint8_t start_line, uint8_t end_line) override;
  void SetCursorPosition(CursorPosition position) override;
  CursorPosition GetCursorPosition() override;
  void ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) override;
  void Beep() override;
  uint16_t LoadVideoCell(uint16_t segment, uint32_t offset) override;
  void StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) override;
  void StoreVideoBlock(uint16_t segment, uint32_t offset, std::span<const uint16_t> cells) override;
  uint8_t ReadPort(uint16_t port) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  uint32_t GetVector(uint8_t number) override;
  void SetVector(uint8_t number, uint32_t address) override;

 private:
  VirtualState& state_;
};

}  // namespace dkl
