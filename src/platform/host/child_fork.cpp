#include "platform/host/child_fork.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/host/run_signals.h"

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

// The new process's side, async-signal-safe. `ignored` holds, in the order of kEndingSignals,
// whether each ending signal ends ignored.
int SetUpSignals(const std::array<bool, kEndingSignals.size()>& ignored, ChildGroup group) {
  // Out of the run's group first: from here no signal sent to it reaches this process.
  if (group == ChildGroup::kOwn && ::setpgid(0, 0) != 0) return errno;
  // Ignoring a signal drops one already pending: one sent to the run's group before it left.
  for (const int number : kEndingSignals) SetAction(number, SIG_IGN);
  for (int number = 1; number < NSIG; ++number) {
    if (number == SIGKILL || number == SIGSTOP || IsOneOf(kEndingSignals, number)) continue;
    struct sigaction action {};
    if (::sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_DFL) continue;
    // Set only where it differs: a caught one, as an exec would; an ignored one of the run's own.
    if (action.sa_handler != SIG_IGN || IsOneOf(kRunsOwnSignals, number)) {
      SetAction(number, SIG_DFL);
    }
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

ForkedChild ForkChild(EndingSignals ending, ChildGroup group) {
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
  const pid_t pid = ::fork();
  if (pid == 0) return {0, SetUpSignals(ignored, group)};
  const int fork_error = errno;
  // Set on both sides, so the group exists whichever runs first; the new process's own call is
  // the one checked.
  if (pid > 0 && group == ChildGroup::kOwn) ::setpgid(pid, pid);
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
  // Linux counts a process's threads in the links of its task folder, two besides: one look
  // tells, where the listing would take five calls. Only a count it cannot be is listed.
  struct stat folder {};
  if (::stat("/proc/self/task", &folder) != 0) return false;
  if (folder.st_nlink >= 3) return folder.st_nlink == 3;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  int threads = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  ::closedir(tasks);
  return threads == 1;
}

}  // namespace dkl
