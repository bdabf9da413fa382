// The keys of a run that writes lines while its standard input is the terminal it was started in
// the foreground of: read one at a time as they are typed, not echoed, with the terminal's own
// interrupt keys kept (Ctrl-C, Ctrl-Z, Ctrl-\ still send their signals), so that a lone Esc
// reaches the walk without Enter. The terminal's modes are given back as they were found on
// every way out: the end of the run, an error, a signal that ends it, and a stop (the run's modes
// come back when it goes on in the foreground). Needs the run's signals watched as kLineKeys
// (run_signals.h) for as long as it lives.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/host/terminal_input.h"
#include "platform/machine.h"

namespace dkl {

class LineTerminalKeys {
 public:
  // Takes the terminal on `fd`; a descriptor whose modes cannot be read or set is left as it is,
  // and its bytes still come through, as typed lines.
  explicit LineTerminalKeys(int fd);
  ~LineTerminalKeys();
  LineTerminalKeys(const LineTerminalKeys&) = delete;
  LineTerminalKeys& operator=(const LineTerminalKeys&) = delete;

  // A key if one is whole, waiting up to `wait` for bytes first (a lone Esc takes its own short
  // wait). Ends the program with 255 when the run was asked to end.
  std::optional<BiosKey> Poll(std::chrono::milliseconds wait);
  // Waits for a key; the same endings.
  BiosKey Wait();
  // Gives the terminal back as it was found; safe to call more than once.
  void Restore();

 private:
  int fd_ = -1;
  TerminalInput input_;
  termios found_{};
  bool taken_ = false;
  std::string no_reset_;  // a terminal of lines has no screen sequences to undo
};

}  // namespace dkl
