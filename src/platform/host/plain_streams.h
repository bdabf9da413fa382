// Standard output and standard error of a run that does not draw its screen: whole lines on
// standard output, and at most one progress line on standard error, redrawn in place with a
// carriage return and blanks (no terminal codes, so any terminal shows it). A line written while
// the progress line stands takes it away first and puts it back after, so the two never mix on
// a terminal that shows both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dkl {

struct PlainStreamsOptions {
  int output_fd = 1;
  int error_fd = 2;
  bool progress = false;  // whether the progress line is shown at all
};

class PlainStreams {
 public:
  explicit PlainStreams(PlainStreamsOptions options = {}) : options_(options) {}

  // The line and a '\n'. A reader that went away loses the rest without ending the run.
  void WriteLine(std::string_view line);
  // Replaces the progress line (UTF-8), cut to one column less than the terminal is wide, so it
  // never wraps; empty text clears it.
  void ShowProgress(std::string_view text);
  // Clears the progress line; done before the run's last text is printed.
  void Finish() { ShowProgress({}); }

 private:
  void Draw(std::string_view text);
  std::size_t Width() const;

  PlainStreamsOptions options_;
  std::string progress_;         // the text standing on standard error
  std::size_t shown_count_ = 0;  // its characters, to blank them
};

// The text's first `count` characters (UTF-8 sequences kept whole).
std::string_view FirstCharacters(std::string_view text, std::size_t count);

}  // namespace dkl
