#include "interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/dos_path.h"
#include "platform/hostfs/list_file.h"
#include "platform/interpreter_codes.h"
#include "platform/posix/own_programs.h"
#include "platform/posix/unique_fd.h"
#include "program_search.h"

extern char** environ;

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;

int Say(std::string_view message, int code) {
  std::fwrite(message.data(), 1, message.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return code;
}

// Opens the file after '>' or '>>'; -1 when it cannot be opened.
int OpenOutput(const std::string& target, int flags) {
  if (IsNullDevice(target)) return open("/dev/null", flags | O_CLOEXEC, 0666);
  const auto resolved = ResolveToolPath(target);
  if (!resolved.ok()) return -1;
  return open(resolved.value.c_str(), flags | O_CLOEXEC | O_NOCTTY, 0666);
}

// The file after '<': in the commands this interpreter is shipped for, the comment file, so it
// is opened as a list or comment file is (list_file.h). Missing, it leaves the descriptor
// invalid and the refusal empty.
OpenedListFile OpenInput(const std::string& target) {
  OpenedListFile opened;
  if (IsNullDevice(target)) {
    opened.fd = UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC));
    return opened;
  }
  const auto resolved = ResolveToolPath(target);
  if (!resolved.ok()) return opened;
  return OpenListFile(DosDrives::FromEnvironment(), resolved.value);
}

// Puts the open file on a standard descriptor for the program. A file opened while that
// descriptor was closed already is it, and only loses its close-on-exec mark.
bool PlaceOn(int fd, int standard) {
  if (fd == standard) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, standard) >= 0;
}

// The folder of the real file an executable's path names; empty when it cannot be told.
fs::path FolderOf(const fs::path& file) {
  std::error_code error;
  const fs::path real = fs::canonical(file, error);
  return error ? fs::path() : real.parent_path();
}

}  // namespace

int RunInterpreter(const std::vector<std::string_view>& arguments, const OwnExecutable& own) {
  const Result<std::string> text = CommandTextOf(arguments);
  if (!text.ok()) return Say(text.failure().text, interpreter_exit::kRefused);
  const Result<CommandLine> parsed = ParseCommandLine(text.value());
  if (!parsed.ok()) return Say(parsed.failure().text, interpreter_exit::kRefused);
  const CommandLine& line = parsed.value();

  // Redirections are opened first, as DOS does: a missing input runs nothing.
  UniqueFd input;
  if (line.input) {
    OpenedListFile opened = OpenInput(*line.input);
    if (!opened.refusal.empty()) {
      return Say("comment file unusable: " + opened.refusal, interpreter_exit::kInputUnusable);
    }
    if (!opened.fd.valid()) return Say("File not found", interpreter_exit::kInputMissing);
    input = std::move(opened.fd);
  }
  const int output_flags = O_WRONLY | O_CREAT | (line.append ? O_APPEND : O_TRUNC);
  UniqueFd output(line.output ? OpenOutput(*line.output, output_flags) : -1);
  if (line.output && output.get() < 0) {
    return Say("File creation error", interpreter_exit::kOutputFailed);
  }
  if (line.words.empty()) return 0;

  const char* path_variable = std::getenv("PATH");
  const auto program =
      FindProgram(line.words.front(),
                  ProgramSearchPath(path_variable ? path_variable : "", FolderOf(own.file)));
  if (!program) return Say("Bad command or file name", interpreter_exit::kNoProgram);

  std::vector<std::string> words = line.words;
  words.front() = program->string();

  if (input.get() >= 0) {
    if (!PlaceOn(input.get(), STDIN_FILENO)) {
      return Say("File not found", interpreter_exit::kInputMissing);
    }
    // Closed at once, so the output can take its number should it be standard output's.
    if (input.get() == STDIN_FILENO) input.Release();
    input.Reset();
  }
  if (own.run && IsSameFile(*program, own.file)) {
    // One of the programs this executable holds: run here, as the exec would have run it, with
    // the output in place and none of the interpreter's own descriptors left open.
    if (output.get() >= 0) {
      if (!PlaceOn(output.get(), STDOUT_FILENO)) {
        return Say("File creation error", interpreter_exit::kOutputFailed);
      }
      if (output.get() == STDOUT_FILENO) output.Release();
      output.Reset();
    }
    return own.run(words);
  }

  // The interpreter becomes the program, so the program's exit code is the interpreter's and
  // no process stands between the caller and the program.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int own_output = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (output.get() >= 0 && !PlaceOn(output.get(), STDOUT_FILENO)) {
    return Say("File creation error", interpreter_exit::kOutputFailed);
  }
  execve(program->c_str(), argv.data(), environ);
  // Not started (not an executable after all): the message goes where ours always goes.
  if (own_output >= 0) dup2(own_output, STDOUT_FILENO);
  return Say("Bad command or file name", interpreter_exit::kCannotRun);
}

}  // namespace dkl::tools
