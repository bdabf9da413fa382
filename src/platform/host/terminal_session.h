// The terminal while a run owns it: its descriptors (close-on-exec, so children never inherit
// them), the modes found at start, the ncurses screen in raw mode, and the signals watched; given
// back as it was found on every way out.
#pragma once

#include <termios.h>

#include <cstdio>
#include <string>

// ncurses' screen type, without its header (whose macros clash with ordinary names).
struct screen;

namespace dkl {

class TerminalSession {
 public:
  // Takes over the terminal on standard output, and on standard input when the keys come from
  // it. Throws std::runtime_error when it cannot (not a terminal, no description for TERM),
  // having given back what it took. Without the keys the terminal keeps its interrupt key, so
  // Ctrl-C still ends the run.
  explicit TerminalSession(bool keys_from_terminal = true);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Gives the terminal back as it was found; safe to call more than once.
  void Restore();
  // Takes the terminal's new size and has the next update redraw everything.
  void Resize();
  // A colour pair for every foreground and background: 1 + background * n + foreground.
  void MakePairs(int foregrounds);

  int in_fd() const { return in_fd_; }
  bool colour() const { return colour_; }
  int colours() const { return colours_; }
  int pairs() const { return pairs_; }

 private:
  void Open();
  void Release();
  int mode_fd() const { return keys_from_terminal_ ? in_fd_ : out_fd_; }

  bool keys_from_terminal_ = true;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool in_fd_owned_by_file_ = false;
  bool out_fd_owned_by_file_ = false;
  FILE* in_file_ = nullptr;
  FILE* out_file_ = nullptr;
  struct screen* screen_ = nullptr;
  termios modes_{};
  std::string reset_;
  bool colour_ = false;
  int colours_ = 0;
  int pairs_ = 0;
  bool ended_ = false;
};

}  // namespace dkl
