// dos-command: the command interpreter the cleaner runs its tools through. "/C text" runs one
// command line; the program is started directly with its words as arguments, never through a
// host shell, and its exit code is returned.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "platform/dos_path.h"
#include "program_search.h"

extern char** environ;

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;

// Returns the failure code so that a caller can report and leave in one statement. The text goes
// to the interpreter's own standard output, since redirections are applied only in the child.
int Say(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return kFailed;
}

// Opens a redirection target; -1 when it cannot be opened.
int OpenRedirection(const std::string& target, int flags) {
  if (IsNullDevice(target)) return open("/dev/null", flags | O_CLOEXEC, 0666);
  const auto resolved = ResolveToolPath(target);
  if (!resolved.ok()) return -1;
  return open(resolved.value.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
}

// Owns one descriptor and closes it on every way out of RunCommand; a negative value stands for no
// file. Copying is barred because two owners would close the same number twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Pairs the init and destroy calls of the spawn action list, so early returns release it too.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

// The folder of the running executable, read from its /proc link; "." when the link cannot be
// read.
fs::path OwnDirectory() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path(".") : self.parent_path();
}

// Goes from text to parsed line, opened files, program found and child started, then waits for the
// child. Each step that fails prints its message and returns at once, so nothing is started after
// a failure.
int RunCommand(const std::vector<std::string_view>& arguments) {
  const Result<std::string> text = CommandTextOf(arguments);
  if (!text.ok()) return Say(text.failure().text);
  const Result<CommandLine> parsed = ParseCommandLine(text.value());
  if (!parsed.ok()) return Say(parsed.failure().text);
  const CommandLine& line = parsed.value();

  // Redirections are opened first, as DOS does: a missing input runs nothing.
  const Descriptor input(line.input ? OpenRedirection(*line.input, O_RDONLY) : -1);
  if (line.input && input.get() < 0) return Say("File not found");
  // The file is created or emptied by the open itself, before the program is looked for: a command
  // that is not found still leaves its output file behind.
  const int output_flags = O_WRONLY | O_CREAT | (line.append ? O_APPEND : O_TRUNC);
  const Descriptor output(line.output ? OpenRedirection(*line.output, output_flags) : -1);
  if (line.output && output.get() < 0) return Say("File creation error");
  // A line of redirections alone succeeds: ">x" just creates or empties x.
  if (line.words.empty()) return 0;

  std::error_code error;
  const fs::path current = fs::current_path(error);
  const char* path_variable = std::getenv("PATH");
  const auto program = FindProgram(
      line.words.front(), ProgramSearchPath(error ? fs::path(".") : current,
                                            path_variable ? path_variable : "", OwnDirectory()));
  if (!program) return Say("Bad command or file name");

  // A copy, because argv needs writable characters. The pointers lead into these strings, so the
  // vector must not change between filling argv and the spawn.
  std::vector<std::string> words = line.words;
  words.front() = program->string();
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  // The copies made by dup2 stay open in the program, while the descriptors they came from carry
  // O_CLOEXEC and close at the exec.
  if (input.get() >= 0) posix_spawn_file_actions_adddup2(actions.get(), input.get(), STDIN_FILENO);
  if (output.get() >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), output.get(), STDOUT_FILENO);
  }
  pid_t child = 0;
  // posix_spawn returns its error number directly, so any nonzero result means no child to wait
  // for.
  if (posix_spawn(&child, program->c_str(), actions.get(), nullptr, argv.data(), environ) != 0) {
    return Say("Bad command or file name");
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR only repeats it.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kFailed;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // The shell convention for a program ended by a signal: SIGKILL, number 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kFailed;
}

}  // namespace
}  // namespace dkl::tools

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  return dkl::tools::RunCommand(arguments);
}
