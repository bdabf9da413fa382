/*
 * Appends what the program writes to lists in the shared VirtualState, in call order; each method
 * calls Serve first, so output between two keyboard polls restarts the count of idle ones.
 */
#include "platform/virtual/virtual_streams.h"

namespace dkl {

bool VirtualStreams::ScreenShown() {
  state_.Serve();
  return state_.options.screen_shown;
}

void VirtualStreams::WriteOutputLine(std::string_view line) {
  state_.Serve();
  state_.output_lines.emplace_back(line);
}

void VirtualStreams::ShowProgress(std::string_view text) {
  state_.Serve();
  state_.progress.emplace_back(text);
}

void VirtualStreams::WriteErrorLine(const Bytes& line) {
  state_.Serve();
  state_.error_lines.push_back(line);
}

void VirtualStreams::WriteErrorText(std::string_view line) {
  state_.Serve();
  state_.error_lines.emplace_back(line);
}

}  // namespace dkl
