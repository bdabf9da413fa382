// The host entry: builds the machine on this process, runs the program, prints its last screen.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bundled_tools.h"
#include "control/command_line.h"
#include "control/run_program.h"
#include "control/usage_screen.h"
#include "platform/host/console_plan.h"
#include "platform/host/host_machine.h"
#include "platform/host/job_count.h"
#include "platform/host/terminal_io.h"
#include "shipped_tools.h"

int main(int argc, char** argv) {
  // A reader that went away must not kill the run before it ends properly; children get the
  // default action back.
  ::signal(SIGPIPE, SIG_IGN);
  // A parent that ignores SIGCHLD would have every command reaped unseen, its end unknown.
  ::signal(SIGCHLD, SIG_DFL);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<dkl::Text<>> words;
  for (const std::string& argument : arguments) {
    if (!argument.empty()) words.emplace_back(argument);
  }
  // A job count that is no number is refused before anything else is done; the help and the
  // version answer all the same.
  const dkl::JobCount jobs = dkl::JobsFromEnvironment();
  if (!jobs.refusal.empty() && dkl::LoneOptionOf(words) == dkl::LoneOption::kNone) {
    const std::string line = jobs.refusal + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    return dkl::kWrongCommandLineExitCode;
  }
  // The screen on a terminal that shows it; otherwise lines, and keys from standard input. A
  // preview is a report to read: lines, on a terminal too.
  dkl::StandardStreams streams = dkl::FindStandardStreams();
  streams.lines_asked = dkl::AsksForPreview(words);
  const dkl::ConsolePlan plan = dkl::PlanConsole(streams);
  if (!plan.notice.empty()) {
    const std::string line = plan.notice + "\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  }
  dkl::HostOptions options;
  options.plain_streams.progress = plan.progress;
  // Each command's interpreter and tool, when they are the ones built with the program, run in
  // a copy of this process: one process a command, and none of them loaded from its file.
  options.bundled_tools = {
      dkl::tools::kBundledToolsBuildId,
      [](const std::vector<std::string>& tool_argv, const std::filesystem::path& file) {
        return dkl::tools::RunShippedTool(tool_argv, file);
      },
      [](std::string_view word, const std::filesystem::path& interpreter) {
        return dkl::tools::RunsShippedTool(word, interpreter, dkl::tools::kBundledToolsBuildId);
      }};
  options.jobs = jobs.jobs;
  dkl::HostMachine machine(std::move(arguments), dkl::MakeConsoleIo(plan), std::move(options));
  const int code = dkl::RunProgram(machine);
  machine.Finish();
  return code;
}
