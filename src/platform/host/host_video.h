// The host's video role: an in-process display adapter (platform/video_adapter.h) that the
// console shows on the terminal, and a table of vectors that nothing on the host calls.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host/host_console_io.h"
#include "platform/video.h"
#include "platform/video_adapter.h"

namespace dkl {

class HostVideo : public Video {
 public:
  explicit HostVideo(HostConsoleIo& io);

  VideoAdapter& adapter() { return adapter_; }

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
  // The bell belongs to the terminal, which the console owns; the host has no speaker to click.
  void Beep() override;
  uint16_t LoadVideoCell(uint16_t segment, uint32_t offset) override;
  void StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) override;
  void StoreVideoBlock(uint16_t segment, uint32_t offset, std::span<const uint16_t> cells) override;
  uint8_t ReadPort(uint16_t port) override;
  void DisableInterrupts() override;
  void EnableInterrupts() override;
  // Vector exchanges are no-ops on the host: the table only remembers them.
  uint32_t GetVector(uint8_t number) override;
  void SetVector(uint8_t number, uint32_t address) override;

 private:
  HostConsoleIo& io_;
  VideoAdapter adapter_;
  std::array<uint32_t, 256> vectors_{};
};

}  // namespace dkl
