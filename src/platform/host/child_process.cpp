#include "platform/host/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/host/child_fork.h"
#include "platform/machine.h"
#include "platform/posix/full_io.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace dkl {

namespace {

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

}  // namespace

ChildOutcome RunChild(const ChildStart& start) {
  // All made before the fork: the child calls nothing but what is async-signal-safe.
  std::string argument0 = start.program.native();
  std::string argument1 = start.argument;
  std::array<char*, 3> argv = {argument0.data(), argument1.data(), nullptr};
  ChildEnvironment environment(start.variables);
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) return {StartErrorOf(errno), {}};
  const ForkedChild forked = ForkChild(EndingSignals::kAsTheRunStarted);
  if (forked.pid == 0) {
    ::close(report[0]);
    int error = forked.error;
    if (error == 0) error = EnterFolder(start);
    if (error == 0) error = PutStandardStreamsOnNull();
    if (error == 0) error = Inherit(start.inherited_fd);
    if (error == 0) {
      ::execve(argument0.c_str(), argv.data(), environment.get());
      error = errno;
    }
    ReportSetUpFailure(report[1], error);
  }
  ::close(report[1]);
  return AwaitStart(forked, UniqueFd(report[0]));
}

namespace {

// Closes what an exec would: every descriptor marked close-on-exec but `keep`. An errno when
// they cannot be listed: the copy must not run holding the run's own descriptors.
int CloseWhatExecWould(int keep) {
  std::vector<int> closing;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return errno;
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == ::dirfd(folder) || fd == keep) continue;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) != 0) closing.push_back(static_cast<int>(fd));
  }
  ::closedir(folder);
  for (const int fd : closing) ::close(fd);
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
  if (error == 0) error = CloseWhatExecWould(report_fd);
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
  ChildEnvironment environment(start.variables);
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) return {StartErrorOf(errno), {}};
  const ForkedChild forked = ForkChild(EndingSignals::kAsTheRunStarted);
  if (forked.pid == 0) {
    ::close(report[0]);
    BeCopy(start, environment.get(), here, report[1], forked.error);
  }
  ::close(report[1]);
  return AwaitStart(forked, UniqueFd(report[0]));
}

}  // namespace dkl
