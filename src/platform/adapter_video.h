// The video role over a display adapter (video_adapter.h) and a table of interrupt vectors, as
// the host and the virtual machine both give it. Every service first tells the machine that the
// program did something (Serve); a machine that notes more about a service overrides it and
// calls the one here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/video.h"
#include "platform/video_adapter.h"

namespace dkl {

using VectorTable = std::array<uint32_t, 256>;

class AdapterVideo : public Video {
 public:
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
  void Beep() override;  // nothing but the Serve: no speaker to click
  uint16_t LoadVideoCell(uint16_t segment, uint32_t offset) override;
  void StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) override;
  void StoreVideoBlock(uint16_t segment, uint32_t offset, std::span<const uint16_t> cells) override;
  // The adapter's status on the CGA status port; nothing answers on other ports (FFh).
  uint8_t ReadPort(uint16_t port) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  // Vector exchanges only change the table: no code runs behind a vector.
  uint32_t GetVector(uint8_t number) override;
  void SetVector(uint8_t number, uint32_t address) override;

 protected:
  // What the services work on, owned by the machine.
  virtual VideoAdapter& adapter() = 0;
  virtual VectorTable& vectors() = 0;
  // Told at the start of every service.
  virtual void Serve() = 0;
};

}  // namespace dkl
