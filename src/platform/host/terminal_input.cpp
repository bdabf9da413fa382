#include "platform/host/terminal_input.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/host/run_signals.h"
#include "platform/posix/full_io.h"
#include "platform/runtime.h"

namespace dkl {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kEscapeWait{100};  // for the rest of a sequence after Esc

}  // namespace

void TerminalInput::Read(std::optional<milliseconds> wait) {
  // The watched signals stay blocked except inside ppoll, so none slips in between the check
  // and the wait.
  const sigset_t watched = TerminalWatchedSignals();
  sigset_t open{};
  ::sigprocmask(SIG_BLOCK, &watched, &open);
  if (RunEndRequested() || TerminalResizePending()) {
    ::sigprocmask(SIG_SETMASK, &open, nullptr);
    return;
  }
  pollfd ready{in_fd_, POLLIN, 0};
  timespec limit{};
  if (wait) {
    limit.tv_sec = static_cast<time_t>(wait->count() / 1000);
    limit.tv_nsec = static_cast<long>((wait->count() % 1000) * 1000000);
  }
  const int polled = ::ppoll(&ready, 1, wait ? &limit : nullptr, &open);
  ::sigprocmask(SIG_SETMASK, &open, nullptr);
  if (polled <= 0) return;  // nothing, or a signal to look at
  std::array<char, 256> buffer{};
  const ssize_t count = RetryOnEintr([&] { return ::read(in_fd_, buffer.data(), buffer.size()); });
  if (count > 0) {
    decoder_.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    return;
  }
  if (count < 0 && errno == EAGAIN) return;
  // The terminal is gone: end as on a hang-up.
  RequestRunEnd();
}

std::optional<BiosKey> TerminalInput::Next() {
  std::optional<BiosKey> key = decoder_.Next(false);
  if (!key && decoder_.has_pending()) {
    // Esc alone, or the start of a longer key: the rest, if any, follows at once.
    const auto deadline = steady_clock::now() + kEscapeWait;
    while (!key && decoder_.has_pending() && !RunEndRequested()) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
      if (left.count() <= 0) break;
      Read(left);
      key = decoder_.Next(false);
    }
    if (!key) key = decoder_.Next(true);
  }
  if (RunEndRequested()) throw ProgramEnd{kCtrlCExitCode};
  // Ctrl-C ends the program as DOS does when it notices one.
  if (key && key->character == 3) throw ProgramEnd{kCtrlCExitCode};
  return key;
}

}  // namespace dkl
