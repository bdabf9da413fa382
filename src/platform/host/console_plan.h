// How a run on the host meets its user, decided once at start from what standard input, output
// and error are: the 80x25 screen drawn on the terminal of standard output, or lines on standard
// output (a file, a pipe, no usable terminal, one too small for the screen); keys from the
// terminal, or the bytes of standard input, which are never waited for when they are not a
// terminal (a walk writing lines still reads its terminal key by key, for its Esc); and a
// progress line on standard error where a user watches it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dkl {

struct StandardStreams {
  bool input_terminal = false;
  bool input_foreground = false;  // the run is in the foreground of standard input's terminal
  bool output_terminal = false;
  bool error_terminal = false;
  bool output_pipe = false;  // a pipe or a socket: what reads it shows the lines as they come
  std::optional<std::string> term;  // TERM
  uint16_t columns = 0;             // of the terminal of standard output; 0 when not known
  uint16_t rows = 0;
  bool lines_asked = false;  // the run is one that always writes lines (a preview)
  bool walk_asked = false;   // the run walks a drive, the preview's walk too
};

struct ConsolePlan {
  bool screen = false;              // the screen drawn on the terminal
  bool keys_from_terminal = false;  // else the bytes of standard input
  bool wait_for_keys = false;       // a prompt waits for a key: only on a terminal
  // Where lines are written, a walk reads the terminal it runs in the foreground of key by key,
  // so that a lone Esc stops it as on the screen; else the bytes come as typed lines.
  bool line_keys_from_terminal = false;
  bool progress = false;  // the progress line on standard error
  std::string notice;     // a line for standard error before anything else, or empty
};

inline constexpr uint16_t kScreenColumns = 80;
inline constexpr uint16_t kScreenRows = 25;

ConsolePlan PlanConsole(const StandardStreams& streams);

// What this process's standard descriptors and environment are now.
StandardStreams FindStandardStreams();

}  // namespace dkl
