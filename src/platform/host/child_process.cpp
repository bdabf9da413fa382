#include "platform/host/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio_ext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/machine.h"
#include "platform/posix/full_io.h"
#include "platform/posix/unique_fd.h"

extern char** environ;

namespace dkl {

namespace {

// The signals the run ignores, catches or blocks for itself, which a child gets at their defaults.
constexpr std::array kDefaultSignals = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                        SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH};

// Start-up, a spawn attribute set: the signals the run ignores or blocks come back to the child,
// which leads a process group of its own, so a terminal's Ctrl-C or hang-up reaches the run
// and not the command under way. `error()` is the errno of the first set-up call that failed.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    error_ = ::posix_spawnattr_init(&attributes_);
    if (error_ != 0) return;
    initialised_ = true;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : kDefaultSignals) sigaddset(&defaults, signal_number);
    sigset_t none;
    sigemptyset(&none);
    for (const int error :
         {::posix_spawnattr_setsigdefault(&attributes_, &defaults),
          ::posix_spawnattr_setsigmask(&attributes_, &none),
          ::posix_spawnattr_setpgroup(&attributes_, 0),
          ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                       POSIX_SPAWN_SETPGROUP)}) {
      if (error_ == 0) error_ = error;
    }
  }
  ~SpawnAttributes() {
    if (initialised_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }
  int error() const { return error_; }

 private:
  posix_spawnattr_t attributes_{};
  bool initialised_ = false;
  int error_ = 0;
};

// The child's folder and standard streams on /dev/null. `error()` is the errno of the first
// set-up call that failed: a child whose folder was not set must not run in the run's own.
class SpawnFileActions {
 public:
  // The folder by its descriptor where there is one (resolved beneath a drive's root), else by
  // its path.
  SpawnFileActions(const std::filesystem::path& directory, int directory_fd, int inherited_fd) {
    error_ = ::posix_spawn_file_actions_init(&actions_);
    if (error_ != 0) return;
    initialised_ = true;
    for (const int error :
         {directory_fd >= 0 ? ::posix_spawn_file_actions_addfchdir_np(&actions_, directory_fd)
                            : ::posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()),
          ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0),
          ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0),
          ::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0)}) {
      if (error_ == 0) error_ = error;
    }
    // A descriptor put on its own number loses its close-on-exec mark in the child alone.
    if (error_ == 0 && inherited_fd >= 0) {
      error_ = ::posix_spawn_file_actions_adddup2(&actions_, inherited_fd, inherited_fd);
    }
  }
  ~SpawnFileActions() {
    if (initialised_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }
  int error() const { return error_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool initialised_ = false;
  int error_ = 0;
};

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

}  // namespace

ChildOutcome RunChild(const ChildStart& start) {
  const SpawnFileActions actions(start.directory, start.directory_fd, start.inherited_fd);
  if (actions.error() != 0) return {StartErrorOf(actions.error()), {}};
  const SpawnAttributes attributes;
  if (attributes.error() != 0) return {StartErrorOf(attributes.error()), {}};

  std::string argument0 = start.program.native();
  std::string argument1 = start.argument;
  std::array<char*, 3> argv = {argument0.data(), argument1.data(), nullptr};
  ChildEnvironment environment(start.variables);

  pid_t child = 0;
  const int spawn_error = ::posix_spawn(&child, argument0.c_str(), actions.get(), attributes.get(),
                                        argv.data(), environment.get());
  if (spawn_error != 0) return {StartErrorOf(spawn_error), {}};
  return {dos_error::kNone, WaitFor(child)};
}

namespace {

// What an exec does to signal actions, and the spawn's defaults: caught signals and the run's
// own ones back to their defaults, others as they are (an ignored one stays ignored).
void ResetSignalsAsExecWould() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) != 0) continue;
    const bool own = std::find(kDefaultSignals.begin(), kDefaultSignals.end(), signal_number) !=
                     kDefaultSignals.end();
    if (own || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN)) {
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      ::sigaction(signal_number, &fallback, nullptr);
    }
  }
}

// The child's standard streams on /dev/null, as the spawn puts them; an errno on failure.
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
  // Whatever the run's stdio held of its own streams is not the child's.
  for (FILE* stream : {stdin, stdout, stderr}) {
    __fpurge(stream);
    std::clearerr(stream);
  }
  return 0;
}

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

// Whether this process runs one thread alone: a copy made by fork holds only the thread that
// forked, so state another thread held (a lock, a half-written buffer) would stay frozen in the
// copy. False when it cannot be told.
bool RunsOneThread() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  int threads = 0;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] != '.') ++threads;
  }
  ::closedir(tasks);
  return threads == 1;
}

// The child's side: set up as the spawn would, then the program; never returns. A set-up step
// that fails is reported on `report_fd` and nothing runs.
[[noreturn]] void BeChild(const ChildStart& start, char** environment, const ProgramHere& here,
                          int report_fd) {
  ResetSignalsAsExecWould();
  int error = ::setpgid(0, 0) == 0 ? 0 : errno;
  if (error == 0) {
    const int changed =
        start.directory_fd >= 0 ? ::fchdir(start.directory_fd) : ::chdir(start.directory.c_str());
    error = changed == 0 ? 0 : errno;
  }
  if (error == 0) error = PutStandardStreamsOnNull();
  if (error == 0 && start.inherited_fd >= 0 && ::fcntl(start.inherited_fd, F_SETFD, 0) != 0) {
    error = errno;
  }
  if (error == 0) error = CloseWhatExecWould(report_fd);
  if (error != 0) {
    [[maybe_unused]] const auto sent = ::write(report_fd, &error, sizeof(error));
    ::_exit(127);
  }
  ::close(report_fd);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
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
  // Nothing the run has buffered may be written twice, once by the child.
  std::fflush(nullptr);
  // No handler of the run's may run in the child before the child has put the defaults back.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    BeChild(start, environment.get(), here, report[1]);
  }
  const int fork_error = errno;
  // Set on both sides, so the group exists whichever runs first; the child's own call is the
  // one checked.
  if (child > 0) ::setpgid(child, child);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  UniqueFd reader(report[0]);
  if (child < 0) return {StartErrorOf(fork_error), {}};
  int start_error = 0;
  const ssize_t got =
      RetryOnEintr([&] { return ::read(reader.get(), &start_error, sizeof(start_error)); });
  const ChildEnd end = WaitFor(child);
  if (got == static_cast<ssize_t>(sizeof(start_error))) return {StartErrorOf(start_error), {}};
  // Nothing read means the copy got past its set-up; anything else leaves that unknown.
  if (got != 0) return {dos_error::kNone, {0, false, true}};
  return {dos_error::kNone, end};
}

}  // namespace dkl
