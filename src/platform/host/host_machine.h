// The real machine, gathered from its roles: video memory in the process shown through a
// HostConsoleIo, keys from it, DOS drives on host directories, children as host processes, the
// host clock, and the standard streams.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_children.h"
#include "platform/host/host_clock.h"
#include "platform/host/host_console_io.h"
#include "platform/host/host_files.h"
#include "platform/host/host_invocation.h"
#include "platform/host/host_keyboard.h"
#include "platform/host/host_program_names.h"
#include "platform/host/host_streams.h"
#include "platform/host/host_video.h"
#include "platform/machine.h"

namespace dkl {

struct HostOptions {
  // Stands in for /proc/self/exe as the program's own file (for tests).
  std::optional<std::filesystem::path> program_file_override;
  // Stands in for the process's working directory when the drives' current directories are set.
  std::optional<std::filesystem::path> working_directory;
  // Where the lines and the progress line of a run without its screen go.
  PlainStreamsOptions plain_streams;
  // The tools the program holds the code of; none unless the entry hands them over.
  BundledTools bundled_tools;
  // The archives a walk has under way at once (job_count.h); 0, the default, worked out by the
  // walk.
  unsigned jobs = 1;
};

class HostMachine : public Machine {
 public:
  // `arguments` are the command-line arguments after the program name, as the host passes them.
  // The drives come from the environment now (DEKLUTR_DRIVE_*).
  HostMachine(std::vector<std::string> arguments, std::unique_ptr<HostConsoleIo> io,
              HostOptions options = {});
  ~HostMachine() override;

  // Shows the last screen and lets the console print it, then writes what the machine and the
  // program have to tell on standard error (why a walk was refused, why an archive was not
  // cleaned); once, at the end of the run.
  void Finish();

  VideoAdapter& adapter() { return video_.adapter(); }
  const DosFileSystem& file_system() const { return files_.file_system(); }

  HostVideo& video() override { return video_; }
  HostKeyboard& keyboard() override { return keyboard_; }
  HostClock& clock() override { return clock_; }
  HostChildren& children() override { return children_; }
  HostFiles& files() override { return files_; }
  HostStreams& streams() override { return streams_; }
  HostInvocation& invocation() override { return invocation_; }

 private:
  std::unique_ptr<HostConsoleIo> io_;
  HostStreams streams_;
  HostVideo video_;
  HostKeyboard keyboard_;
  HostClock clock_;
  HostFiles files_;
  HostProgramNames names_;
  HostInvocation invocation_;
  HostChildren children_;
  bool finished_ = false;
};

}  // namespace dkl
