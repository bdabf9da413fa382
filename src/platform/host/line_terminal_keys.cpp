#include "platform/host/line_terminal_keys.h"

#include "platform/host/run_signals.h"

namespace dkl {

LineTerminalKeys::LineTerminalKeys(int fd) : fd_(fd), input_(fd) {
  if (::tcgetattr(fd_, &found_) != 0) return;
  termios ours = found_;
  ours.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  ours.c_cc[VMIN] = 1;
  ours.c_cc[VTIME] = 0;
  // Armed before the change: a signal in between gives back modes that are still the found ones.
  ArmTerminalRestore(fd_, found_, no_reset_);
  ArmTerminalResume(ours);
  if (::tcsetattr(fd_, TCSANOW, &ours) != 0) {
    DisarmTerminalRestore();
    return;
  }
  taken_ = true;
}

LineTerminalKeys::~LineTerminalKeys() {
  Restore();
}

void LineTerminalKeys::Restore() {
  if (!taken_) return;
  taken_ = false;
  // A stop that left the run in the background has given the terminal back already.
  if (DisarmTerminalRestore()) SetTerminalModesAnyway(fd_, found_);
}

std::optional<BiosKey> LineTerminalKeys::Poll(std::chrono::milliseconds wait) {
  input_.Read(wait);
  return input_.Next();
}

BiosKey LineTerminalKeys::Wait() {
  for (;;) {
    if (auto key = input_.Next()) return *key;
    input_.Read(std::nullopt);
  }
}

}  // namespace dkl
