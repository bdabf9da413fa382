// The streams role: what the program tells beside its screen. Lines on standard output
// when nobody sees the screen, a progress line, and lines for standard error.
#pragma once

#include <string_view>

#include "platform/dos_types.h"

namespace dkl {

class Streams {
 public:
  virtual ~Streams() = default;

  // Under DOS the screen is always in front of the user. On the host it is not when standard
  // output is a file or a pipe, or a terminal that cannot show it (no TERM, TERM=dumb, smaller
  // than 80x25): the program then tells its progress in lines instead of drawing a walk.
  virtual bool ScreenShown() = 0;
  // One line on standard output, in the host's own text (UTF-8), the line end added.
  virtual void WriteOutputLine(std::string_view line) = 0;
  // A line of progress kept in place where a user watches (standard error a terminal while the
  // lines go elsewhere), each text replacing the last; empty text takes it away. Elsewhere it
  // shows nothing.
  virtual void ShowProgress(std::string_view text) = 0;
  // One line for the user beside the screen (handle 2): why something could not be done. A
  // full-screen machine holds it until the screen is given back at the end of the run, so it
  // never lands inside the screen.
  virtual void WriteErrorLine(const Bytes& line) = 0;
  // The same for a line already in the host's own text (UTF-8).
  virtual void WriteErrorText(std::string_view line) = 0;
};

}  // namespace dkl
