#include "platform/host/child_fork.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host/run_signals.h"
#include "platform/posix/full_io.h"

namespace dkl {

namespace {

constexpr std::array kEndingSignals = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
// Besides the caught ones, the signals the run ignores or catches for itself, which a new
// process gets at their defaults.
constexpr std::array kRunsOwnSignals = {SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH};

template <std::size_t N>
bool IsOneOf(const std::array<int, N>& signals, int number) {
  return std::find(signals.begin(), signals.end(), number) != signals.end();
}

void SetAction(int number, sighandler_t handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ::sigaction(number, &action, nullptr);
}

// The run's signals that are not at their defaults, as the kernel keeps them: bit n - 1 for
// signal n.
struct Dispositions {
  uint64_t caught = 0;
  uint64_t ignored = 0;
};

// What the kernel says of this process in /proc/self/status, or nothing without /proc.
std::optional<std::string> ReadOwnStatus() {
  const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (status < 0) return std::nullopt;
  std::array<char, 8192> text{};
  std::size_t got = 0;
  for (ssize_t part = 1; part > 0 && got < text.size();) {
    part = RetryOnEintr([&] { return ::read(status, text.data() + got, text.size() - got); });
    if (part > 0) got += static_cast<std::size_t>(part);
  }
  ::close(status);
  return std::string(text.data(), got);
}

// The 16 hex digits after `label` in the text, or nothing.
std::optional<uint64_t> HexField(std::string_view text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string_view::npos || text.size() - at - label.size() < 16) return std::nullopt;
  uint64_t value = 0;
  for (const char digit : text.substr(at + label.size(), 16)) {
    const int nibble = digit >= '0' && digit <= '9'   ? digit - '0'
                       : digit >= 'a' && digit <= 'f' ? digit - 'a' + 10
                                                      : -1;
    if (nibble < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(nibble);
  }
  return value;
}

// One read of /proc/self/status (SigCgt, SigIgn) instead of a question for every signal in every
// new process; nothing when /proc cannot tell, and the new process asks itself.
std::optional<Dispositions> ReadDispositions() {
  const std::optional<std::string> status = ReadOwnStatus();
  if (!status) return std::nullopt;
  const std::optional<uint64_t> caught = HexField(*status, "\nSigCgt:\t");
  const std::optional<uint64_t> ignored = HexField(*status, "\nSigIgn:\t");
  if (!caught || !ignored) return std::nullopt;
  return Dispositions{*caught, *ignored};
}

bool Has(uint64_t signals, int number) {
  return number >= 1 && number <= 64 && ((signals >> (number - 1)) & 1) != 0;
}

// A signal other than the ending ones in the new process: caught ones go back to their
// default, as over an exec; of the ignored ones, only the run's own (an exec keeps the others).
void ResetSignal(int number, const std::optional<Dispositions>& run) {
  if (run) {
    if (Has(run->caught, number) ||
        (Has(run->ignored, number) && IsOneOf(kRunsOwnSignals, number))) {
      SetAction(number, SIG_DFL);
    }
    return;
  }
  struct sigaction action {};
  if (::sigaction(number, nullptr, &action) != 0) return;
  if (IsOneOf(kRunsOwnSignals, number) ||
      (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN)) {
    SetAction(number, SIG_DFL);
  }
}

// The new process's side, async-signal-safe. `ignored` holds, in the order of kEndingSignals,
// whether each ending signal ends ignored; `run` the run's dispositions where they are known.
int SetUpSignals(const std::array<bool, kEndingSignals.size()>& ignored,
                 const std::optional<Dispositions>& run) {
  // Out of the run's group first: from here no signal sent to it reaches this process.
  if (::setpgid(0, 0) != 0) return errno;
  // Ignoring a signal drops one already pending: one sent to the run's group before it left.
  for (const int number : kEndingSignals) SetAction(number, SIG_IGN);
  for (int number = 1; number < NSIG; ++number) {
    if (number == SIGKILL || number == SIGSTOP || IsOneOf(kEndingSignals, number)) continue;
    ResetSignal(number, run);
  }
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    SetAction(kEndingSignals[i], ignored[i] ? SIG_IGN : SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  return 0;
}

}  // namespace

ForkedChild ForkChild(EndingSignals ending) {
  // Worked out before the fork: the new process only applies it.
  std::array<bool, kEndingSignals.size()> ignored{};
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    // Asked in every case, so that a worker's commands find it noted in the program.
    const bool at_start = IgnoredAtStart(kEndingSignals[i]);
    ignored[i] = ending == EndingSignals::kIgnored || at_start;
  }
  std::fflush(nullptr);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const std::optional<Dispositions> run = ReadDispositions();
  const pid_t pid = ::fork();
  if (pid == 0) return {0, SetUpSignals(ignored, run)};
  const int fork_error = errno;
  // Set on both sides, so the group exists whichever runs first; the new process's own call is
  // the one checked.
  if (pid > 0) ::setpgid(pid, pid);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return {pid, pid < 0 ? fork_error : 0};
}

int PutStandardStreamsOnNull() {
  for (const auto& [fd, flags] :
       {std::pair{STDIN_FILENO, O_RDONLY}, std::pair{STDOUT_FILENO, O_WRONLY},
        std::pair{STDERR_FILENO, O_WRONLY}}) {
    const int opened = ::open("/dev/null", flags);
    if (opened < 0) return errno;
    if (opened != fd) {
      const int placed = ::dup2(opened, fd);
      const int error = errno;
      ::close(opened);
      if (placed < 0) return error;
    }
  }
  return 0;
}

void DropBufferedStreams() {
  for (FILE* stream : {stdin, stdout, stderr}) {
    __fpurge(stream);
    std::clearerr(stream);
  }
}

bool RunsOneThread() {
  // The kernel's count, in one read, rather than a listing of /proc/self/task.
  const std::optional<std::string> status = ReadOwnStatus();
  if (!status) return false;
  const std::size_t at = status->find("\nThreads:\t");
  if (at == std::string::npos) return false;
  const std::size_t digits = at + std::string_view("\nThreads:\t").size();
  return status->compare(digits, 2, "1\n") == 0;
}

}  // namespace dkl
