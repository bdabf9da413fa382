#include "platform/host/run_signals.h"

#include <unistd.h>

#include <array>

namespace dkl {

namespace {

constexpr std::array<int, 3> kEndSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::array<int, 6> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// What the signal handlers need to reach, filled while a terminal is owned.
struct SignalBridge {
  volatile sig_atomic_t owned = 0;  // the terminal still needs restoring
  volatile sig_atomic_t end_requested = 0;
  volatile sig_atomic_t resized = 0;
  int fd = -1;
  termios modes{};
  const char* reset = nullptr;  // the terminal's own sequences that undo ours
  std::size_t reset_length = 0;
  std::array<struct sigaction, NSIG> previous{};
  std::array<bool, NSIG> installed{};
};

SignalBridge signal_bridge;  // NOLINT: reached from signal handlers only

// How the ending signals were when the run started: whether each was ignored.
struct StartSignals {
  bool noted = false;
  std::array<bool, NSIG> ignored{};
};

StartSignals& NotedStartSignals() {
  static StartSignals signals;
  if (!signals.noted) {
    signals.noted = true;
    for (const int number : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) {
      struct sigaction action {};
      signals.ignored[number] =
          ::sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
    }
  }
  return signals;
}

// Async-signal-safe: only write and tcsetattr.
void RestoreFromSignal() {
  if (signal_bridge.owned == 0) return;
  signal_bridge.owned = 0;
  if (signal_bridge.reset != nullptr) {
    [[maybe_unused]] const ssize_t written =
        ::write(signal_bridge.fd, signal_bridge.reset, signal_bridge.reset_length);
  }
  ::tcsetattr(signal_bridge.fd, TCSANOW, &signal_bridge.modes);
}

// The terminal first, then the signal's previous handling: a sent signal is sent again, and a
// fault happens again when the handler returns.
void OnFatalSignal(int number, siginfo_t* info, void*) {
  RestoreFromSignal();
  ::sigaction(number, &signal_bridge.previous[number], nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(number);
}

// The program ends at its next poll or wait; a second signal does not wait for that.
void OnEndSignal(int number, siginfo_t* info, void* context) {
  if (signal_bridge.end_requested != 0) return OnFatalSignal(number, info, context);
  signal_bridge.end_requested = 1;
}

// Without a terminal every ending signal is only noted.
void OnPlainEndSignal(int) {
  signal_bridge.end_requested = 1;
}

void OnResize(int) {
  signal_bridge.resized = 1;
}

// The previous handling is kept to be put back. A run started with the signal ignored (nohup
// ignores SIGHUP) keeps it ignored when `keep_ignored`.
void Install(int number, struct sigaction action, bool keep_ignored) {
  struct sigaction previous {};
  ::sigaction(number, nullptr, &previous);
  if (keep_ignored && previous.sa_handler == SIG_IGN) return;
  ::sigemptyset(&action.sa_mask);
  signal_bridge.previous[number] = previous;
  signal_bridge.installed[number] = true;
  ::sigaction(number, &action, nullptr);
}

struct sigaction InfoAction(void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  return action;
}

struct sigaction PlainAction(void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  return action;
}

}  // namespace

void WatchRunSignals(SignalWatch watch) {
  NotedStartSignals();
  signal_bridge.end_requested = 0;
  signal_bridge.resized = 0;
  if (watch == SignalWatch::kPlain) {
    for (const int number : kEndSignals) Install(number, PlainAction(OnPlainEndSignal, 0), true);
    return;
  }
  for (const int number : kEndSignals) Install(number, InfoAction(OnEndSignal), true);
  for (const int number : kFatalSignals) Install(number, InfoAction(OnFatalSignal), false);
  Install(SIGWINCH, PlainAction(OnResize, SA_RESTART), false);
}

void UnwatchRunSignals() {
  for (int number = 1; number < NSIG; ++number) {
    if (!signal_bridge.installed[number]) continue;
    ::sigaction(number, &signal_bridge.previous[number], nullptr);
    signal_bridge.installed[number] = false;
  }
}

void ArmTerminalRestore(int fd, const termios& modes, const std::string& reset) {
  signal_bridge.fd = fd;
  signal_bridge.modes = modes;
  signal_bridge.reset = reset.c_str();
  signal_bridge.reset_length = reset.size();
  signal_bridge.owned = 1;
}

void DisarmTerminalRestore() {
  signal_bridge.owned = 0;
  signal_bridge.reset = nullptr;
}

bool RunEndRequested() {
  return signal_bridge.end_requested != 0;
}

void RequestRunEnd() {
  signal_bridge.end_requested = 1;
}

bool TerminalResizePending() {
  return signal_bridge.resized != 0;
}

bool TakeTerminalResize() {
  if (signal_bridge.resized == 0) return false;
  signal_bridge.resized = 0;
  return true;
}

sigset_t TerminalWatchedSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (const int number : kEndSignals) ::sigaddset(&set, number);
  ::sigaddset(&set, SIGWINCH);
  return set;
}

bool IgnoredAtStart(int number) {
  return number > 0 && number < NSIG && NotedStartSignals().ignored[number];
}

}  // namespace dkl
