#include "platform/host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/machine.h"
#include "platform/posix/full_io.h"

extern char** environ;

namespace dkl {

namespace {

// Start-up, a spawn attribute set: the signals the run ignores or blocks come back to the child.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ::posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN,
                                    SIGTTOU, SIGCHLD, SIGWINCH}) {
      sigaddset(&defaults, signal_number);
    }
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

bool SetsSameVariable(std::string_view variable, std::string_view assignment) {
  const std::string_view name = assignment.substr(0, assignment.find('=') + 1);
  return variable.starts_with(name);
}

}  // namespace

ChildOutcome RunChild(const ChildStart& start) {
  SpawnFileActions actions;
  ::posix_spawn_file_actions_addchdir_np(actions.get(), start.directory.c_str());
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  const SpawnAttributes attributes;

  std::string argument0 = start.program.native();
  std::string argument1 = start.argument;
  std::array<char*, 3> argv = {argument0.data(), argument1.data(), nullptr};
  std::vector<std::string> variables = start.variables;
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    bool replaced = false;
    for (const std::string& assignment : variables)
      replaced |= SetsSameVariable(*variable, assignment);
    if (!replaced) environment.push_back(*variable);
  }
  for (std::string& assignment : variables) environment.push_back(assignment.data());
  environment.push_back(nullptr);

  pid_t child = 0;
  const int spawn_error = ::posix_spawn(&child, argument0.c_str(), actions.get(), attributes.get(),
                                        argv.data(), environment.data());
  if (spawn_error != 0) {
    return {spawn_error == ENOMEM || spawn_error == EAGAIN ? dos_error::kNotEnoughMemory
                                                           : dos_error::kFileNotFound,
            {}};
  }
  int status = 0;
  RetryOnEintr([&] { return ::waitpid(child, &status, 0); });
  if (WIFEXITED(status)) {
    return {dos_error::kNone, {static_cast<uint8_t>(WEXITSTATUS(status)), false}};
  }
  return {dos_error::kNone, {0, true}};
}

}  // namespace dkl
