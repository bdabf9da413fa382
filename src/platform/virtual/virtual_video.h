// The virtual machine's video role: the shared display adapter, with every store counted and
// the snow-free ones told apart, the bell noted, and vector exchanges recorded.
#pragma once

#include "platform/adapter_video.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualVideo : public AdapterVideo {
 public:
  explicit VirtualVideo(VirtualState& state) : state_(state) {}

  void Beep() override;
  void StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) override;
  void StoreVideoBlock(uint16_t segment, uint32_t offset, std::span<const uint16_t> cells) override;
  uint8_t ReadPort(uint16_t port) override;
  void SetVector(uint8_t number, uint32_t address) override;

 private:
  VideoAdapter& adapter() override { return state_.video; }
  VectorTable& vectors() override { return state_.vectors; }
  void Serve() override { state_.Serve(); }

  VirtualState& state_;
};

}  // namespace dkl
