/*
 * Each Streams override first tells the console that a service other than the keyboard ran, then
 * prints at once or queues error text for WriteHeldErrors.
 */
#include "platform/host/host_streams.h"

#include <unistd.h>

#include "platform/cp437.h"

namespace dkl {

bool HostStreams::ScreenShown() {
  io_.NoteOtherService();
  return io_.ScreenShown();
}

void HostStreams::WriteOutputLine(std::string_view line) {
  io_.NoteOtherService();
  plain_.WriteLine(line);
}

void HostStreams::ShowProgress(std::string_view text) {
  io_.NoteOtherService();
  plain_.ShowProgress(text);
}

void HostStreams::WriteErrorLine(const Bytes& line) {
  io_.NoteOtherService();
  error_lines_.push_back(Cp437ToUtf8(line));
}

// Kept byte for byte, whereas WriteErrorLine converts from code page 437.
void HostStreams::WriteErrorText(std::string_view line) {
  io_.NoteOtherService();
  error_lines_.emplace_back(line);
}

// Neither the note nor the lines are cleared, so a second call would print them again.
void HostStreams::WriteHeldErrors() {
  std::string text;
  if (!error_note_.empty()) text += error_note_ + "\n";
  for (const std::string& line : error_lines_) text += line + "\n";
  if (!text.empty()) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
  }
}

}  // namespace dkl
