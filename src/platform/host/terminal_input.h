// The keys of a run on a terminal: raw bytes read from the terminal and decoded to PC keys, with
// Esc alone told from the start of a longer key by a short wait.
#pragma once

#include <chrono>
#include <optional>

#include "platform/host/key_decoder.h"
#include "platform/machine.h"

namespace dkl {

class TerminalInput {
 public:
  explicit TerminalInput(int in_fd) : in_fd_(in_fd) {}

  // Reads what the terminal sent, waiting up to `wait` for it (forever when empty). A watched
  // signal (run_signals.h) ends the wait; a terminal that is gone asks the run to end.
  void Read(std::optional<std::chrono::milliseconds> wait);
  // The next decoded key, if one is whole. Ctrl-C, and a request to end, end the program with
  // 255.
  std::optional<BiosKey> Next();

 private:
  int in_fd_ = -1;
  KeyDecoder decoder_;
};

}  // namespace dkl
