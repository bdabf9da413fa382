// The host entry: builds the machine on this process, runs the program, prints its last screen.
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "control/run_program.h"
#include "platform/host/host_machine.h"
#include "platform/host/non_interactive_io.h"
#include "platform/host/terminal_io.h"

namespace {

// Interactive when both standard input and output are terminals; otherwise keys come from
// standard input and the last screen goes to standard output as text.
std::unique_ptr<dkl::HostConsoleIo> ChooseConsoleIo() {
  if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) {
    return dkl::MakeInteractiveIo();
  }
  return std::make_unique<dkl::NonInteractiveIo>();
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away must not kill the run before it ends properly; children get the
  // default action back.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  dkl::HostMachine machine(std::move(arguments), ChooseConsoleIo());
  const int code = dkl::RunProgram(machine);
  machine.Finish();
  return code;
}
