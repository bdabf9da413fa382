/*
 * Builds the machine's roles around one shared console and, in Finish, ends their output in a
 * fixed order.
 */
#include "platform/host/host_machine.h"

namespace dkl {

// Members are built in their declared order, not this list's: each role is handed references to
// ones declared before it, so moving a declaration could pass on an unbuilt object.
HostMachine::HostMachine(std::vector<std::string> arguments, std::unique_ptr<HostConsoleIo> io,
                         HostOptions options)
    : io_(std::move(io)),
      streams_(*io_, options.plain_streams),
      video_(*io_),
      keyboard_(*io_, video_.adapter()),
      clock_(*io_),
      files_(*io_, streams_,
             options.program_file_override ? *options.program_file_override
                                           : std::filesystem::path(kSelfExecutable),
             options.working_directory),
      invocation_(*io_, std::move(arguments), files_.file_system(), names_),
      children_(*io_, video_.adapter(), files_.file_system(), names_, streams_,
                std::move(options.bundled_tools), options.jobs) {}

// Does not call Finish; the roles go in reverse order, the console last.
HostMachine::~HostMachine() = default;

void HostMachine::Finish() {
  if (finished_) return;
  // Set before the work, so a repeated call writes nothing twice.
  finished_ = true;
  streams_.EndProgress();
  io_->Flush(video_.adapter(), true);
  io_->Finish(video_.adapter());
  streams_.WriteHeldErrors();
}

}  // namespace dkl
