#include "platform/host/console_plan.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace dkl {

namespace {

// A terminal that can place text anywhere; "dumb" is the name of one that cannot.
bool UsableTerm(const std::optional<std::string>& term) {
  return term && !term->empty() && *term != "dumb";
}

bool TooSmall(const StandardStreams& s) {
  const bool known = s.columns > 0 && s.rows > 0;
  return known && (s.columns < kScreenColumns || s.rows < kScreenRows);
}

bool IsPipe(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

}  // namespace

ConsolePlan PlanConsole(const StandardStreams& s) {
  ConsolePlan plan;
  const bool terminal = s.output_terminal && UsableTerm(s.term);
  plan.screen = terminal && !TooSmall(s) && !s.lines_asked;
  if (terminal && TooSmall(s) && !s.lines_asked) {
    plan.notice = "deklutr: the screen needs a terminal of at least " +
                  std::to_string(kScreenColumns) + "x" + std::to_string(kScreenRows) +
                  " and this one is " + std::to_string(s.columns) + "x" + std::to_string(s.rows) +
                  "; writing lines instead";
  }
  plan.keys_from_terminal = plan.screen && s.input_terminal;
  plan.wait_for_keys = s.input_terminal;
  // Only a walk polls for keys while it writes lines; another run's prompts take typed lines.
  // In the background its terminal is the shell's.
  plan.line_keys_from_terminal = s.walk_asked && s.input_terminal && s.input_foreground;
  // Where the lines go to a pipe, whatever reads it shows them as they come, and a progress line
  // beside them would only be torn by them.
  plan.progress = !plan.screen && s.error_terminal && !s.output_pipe;
  return plan;
}

StandardStreams FindStandardStreams() {
  StandardStreams s;
  s.input_terminal = ::isatty(STDIN_FILENO) == 1;
  s.input_foreground = s.input_terminal && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
  s.output_terminal = ::isatty(STDOUT_FILENO) == 1;
  s.error_terminal = ::isatty(STDERR_FILENO) == 1;
  s.output_pipe = IsPipe(STDOUT_FILENO);
  if (const char* term = std::getenv("TERM")) s.term = term;
  winsize size{};
  if (s.output_terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    s.columns = size.ws_col;
    s.rows = size.ws_row;
  }
  return s;
}

}  // namespace dkl
