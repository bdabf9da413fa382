#include "platform/host/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/child_fork.h"
#include "platform/machine.h"
#include "platform/posix/full_io.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace dkl {

namespace {

ChildGroup GroupOf(const ChildStart& start) {
  return start.own_group ? ChildGroup::kOwn : ChildGroup::kForkers;
}

bool SetsSameVariable(std::string_view variable, std::string_view assignment) {
  const std::string_view name = assignment.substr(0, assignment.find('=') + 1);
  return variable.starts_with(name);
}

// The run's environment with the child's own variables in place of the inherited ones.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(std::vector<std::string> variables) : variables_(std::move(variables)) {
    for (char** variable = environ; *variable != nullptr; ++variable) {
      bool replaced = false;
      for (const std::string& assignment : variables_)
        replaced |= SetsSameVariable(*variable, assignment);
      if (!replaced) pointers_.push_back(*variable);
    }
    for (std::string& assignment : variables_) pointers_.push_back(assignment.data());
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> variables_;
  std::vector<char*> pointers_;
};

uint16_t StartErrorOf(int error) {
  return error == ENOMEM || error == EAGAIN ? dos_error::kNotEnoughMemory
                                            : dos_error::kFileNotFound;
}

// A wait that fails (SIGCHLD ignored by whoever started the run reaps children unseen) leaves the
// end unknown: never an exit code 0.
ChildEnd WaitFor(pid_t child) {
  int status = 0;
  if (RetryOnEintr([&] { return ::waitpid(child, &status, 0); }) != child) {
    return {0, false, true};
  }
  if (WIFEXITED(status)) return {static_cast<uint8_t>(WEXITSTATUS(status)), false, false};
  if (WIFSIGNALED(status)) return {0, true, false};
  return {0, false, true};
}

// The child's set-up steps, async-signal-safe; each gives the errno of a failure, else 0.
// The folder by its descriptor where there is one (resolved beneath a drive's root), else by its
// path: a child whose folder was not set must not run in the run's own.
int EnterFolder(const ChildStart& start) {
  const int changed =
      start.directory_fd >= 0 ? ::fchdir(start.directory_fd) : ::chdir(start.directory.c_str());
  return changed == 0 ? 0 : errno;
}

// The descriptor handed down keeps its number and loses its close-on-exec mark, in the child alone.
int Inherit(int fd) {
  if (fd < 0) return 0;
  return ::fcntl(fd, F_SETFD, 0) == 0 ? 0 : errno;
}

// A set-up step that failed is told to the run, which takes it for a failed start; the child
// ends without running anything.
[[noreturn]] void ReportSetUpFailure(int report_fd, int error) {
  [[maybe_unused]] const auto sent = ::write(report_fd, &error, sizeof(error));
  ::_exit(127);
}

// The run's side, once the child is forked: the report pipe stays empty when the child got past
// its set-up (an exec closes it), and holds the errno of the step that failed otherwise.
ChildOutcome AwaitStart(const ForkedChild& forked, UniqueFd reader) {
  if (forked.pid < 0) return {StartErrorOf(forked.error), {}};
  int start_error = 0;
  const ssize_t got =
      RetryOnEintr([&] { return ::read(reader.get(), &start_error, sizeof(start_error)); });
  const ChildEnd end = WaitFor(forked.pid);
  if (got == static_cast<ssize_t>(sizeof(start_error))) return {StartErrorOf(start_error), {}};
  // Anything but nothing read leaves unknown whether the child got past its set-up.
  if (got != 0) return {dos_error::kNone, {0, false, true}};
  return {dos_error::kNone, end};
}

// Forks the child of `start` with its report pipe; `be_child(report_fd, fork_error)` runs in the
// child, calls only what is async-signal-safe and never returns.
template <typename BeChild>
ChildOutcome ForkReporting(const ChildStart& start, BeChild be_child) {
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) return {StartErrorOf(errno), {}};
  const ForkedChild forked = ForkChild(EndingSignals::kAsTheRunStarted, GroupOf(start));
  if (forked.pid == 0) {
    ::close(report[0]);
    be_child(report[1], forked.error);
  }
  ::close(report[1]);
  return AwaitStart(forked, UniqueFd(report[0]));
}

}  // namespace

ChildOutcome RunChild(const ChildStart& start) {
  // All made before the fork: the child calls nothing but what is async-signal-safe.
  std::string argument0 = start.program.native();
  std::string argument1 = start.argument;
  std::array<char*, 3> argv = {argument0.data(), argument1.data(), nullptr};
  ChildEnvironment environment(start.variables);
  return ForkReporting(start, [&](int report_fd, int error) {
    if (error == 0) error = EnterFolder(start);
    if (error == 0) error = PutStandardStreamsOnNull();
    if (error == 0) error = Inherit(start.inherited_fd);
    if (error == 0) {
      ::execve(argument0.c_str(), argv.data(), environment.get());
      error = errno;
    }
    ReportSetUpFailure(report_fd, error);
  });
}

namespace {

// The descriptors open in this process from `lowest` on, but `skip`, whose close-on-exec flag is
// `close_on_exec`; nothing, with errno set, when they cannot be listed.
std::optional<std::vector<int>> ListOpenDescriptors(bool close_on_exec, long lowest, int skip) {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return std::nullopt;
  std::vector<int> found;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < lowest || fd == ::dirfd(folder) ||
        fd == skip) {
      continue;
    }
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && ((flags & FD_CLOEXEC) != 0) == close_on_exec) {
      found.push_back(static_cast<int>(fd));
    }
  }
  ::closedir(folder);
  return found;
}

}  // namespace

const std::vector<int>& DescriptorsAnExecKeeps() {
  static const std::vector<int> kept =
      ListOpenDescriptors(false, 3, -1).value_or(std::vector<int>{});
  return kept;
}

namespace {

// close_range(2) with no flags, through the system call itself: the C library may predate it.
int CloseRange(unsigned first, unsigned last) {
#ifdef SYS_close_range
  return static_cast<int>(::syscall(SYS_close_range, first, last, 0U));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Closes what an exec would, one descriptor at a time: every descriptor marked close-on-exec
// but `keep`. An errno when they cannot be listed: the copy must not run holding the run's own
// descriptors.
int CloseListedWhatExecWould(int keep) {
  const auto closing = ListOpenDescriptors(true, 0, keep);
  if (!closing) return errno;
  for (const int fd : *closing) ::close(fd);
  return 0;
}

// Closes what an exec would, by ranges (close_range): all but the standard streams, `keep`, the
// inherited descriptor, and those the run itself inherited open across an exec (every descriptor
// the run opens is close-on-exec). Where the kernel has no close_range (before Linux 5.9; the
// static program may run there), one by one.
int CloseWhatExecWould(int keep, int inherited) {
  std::vector<int> kept = {keep, inherited};
  for (const int fd : DescriptorsAnExecKeeps()) {
    // Closed since and its number taken again by one of the run's own: that one goes.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) kept.push_back(fd);
  }
  std::sort(kept.begin(), kept.end());
  unsigned first = 3;
  for (const int fd : kept) {
    if (fd < static_cast<int>(first)) continue;
    if (static_cast<unsigned>(fd) > first &&
        CloseRange(first, static_cast<unsigned>(fd) - 1) != 0) {
      return errno == ENOSYS ? CloseListedWhatExecWould(keep) : errno;
    }
    first = static_cast<unsigned>(fd) + 1;
  }
  if (CloseRange(first, ~0U) != 0) return errno == ENOSYS ? CloseListedWhatExecWould(keep) : errno;
  return 0;
}

// The copy's side, forked from a process of one thread: set up as the exec would set up the
// program, then the program; never returns.
[[noreturn]] void BeCopy(const ChildStart& start, char** environment, const ProgramHere& here,
                         int report_fd, int error) {
  if (error == 0) error = EnterFolder(start);
  if (error == 0) error = PutStandardStreamsOnNull();
  // Whatever the run's stdio held of its own streams is not the child's.
  DropBufferedStreams();
  if (error == 0) error = Inherit(start.inherited_fd);
  if (error == 0) error = CloseWhatExecWould(report_fd, start.inherited_fd);
  if (error != 0) ReportSetUpFailure(report_fd, error);
  ::close(report_fd);
  environ = environment;
  // A program starts in the C locale until it asks for another; the run's terminal set its own.
  std::setlocale(LC_ALL, "C");
  int code = 0;
  try {
    code = here({start.program.native(), start.argument});
  } catch (...) {
    // What an uncaught exception does to a program of its own: it never reaches the run's code.
    std::abort();
  }
  std::fflush(nullptr);
  ::_exit(code & 0xFF);
}

}  // namespace

ChildOutcome RunChildHere(const ChildStart& start, const ProgramHere& here) {
  // Only a process of one thread may be copied to run a program; any other starts the file.
  if (!RunsOneThread()) return RunChild(start);
  // Learnt before the fork, once for the run and the processes it forks.
  DescriptorsAnExecKeeps();
  ChildEnvironment environment(start.variables);
  return ForkReporting(start, [&](int report_fd, int error) {
    BeCopy(start, environment.get(), here, report_fd, error);
  });
}

}  // namespace dkl
