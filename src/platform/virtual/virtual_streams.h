// The virtual machine's standard streams role: every line and progress text kept for the test.
#pragma once

#include "platform/streams.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualStreams : public Streams {
 public:
  explicit VirtualStreams(VirtualState& state) : state_(state) {}

  bool ScreenShown() override;  // options.screen_shown
  void WriteOutputLine(std::string_view line) override;
  void ShowProgress(std::string_view text) override;
  void WriteErrorLine(const Bytes& line) override;
  // Kept among the error lines as it came.
  void WriteErrorText(std::string_view line) override;

 private:
  VirtualState& state_;
};

}  // namespace dkl
