// The host's child programs role: children as host processes, run in the host folder of the
// current DOS directory and waited for.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/children.h"
#include "platform/dos_path.h"
#include "platform/host/host_console_io.h"
#include "platform/host/host_program_names.h"
#include "platform/host/host_streams.h"
#include "platform/video_adapter.h"

namespace dkl {

class HostChildren : public Children {
 public:
  HostChildren(HostConsoleIo& io, const VideoAdapter& adapter, const DosFileSystem& file_system,
               const HostProgramNames& names, HostStreams& streams)
      : io_(io), adapter_(adapter), file_system_(file_system), names_(names), streams_(streams) {}

  // The program (cut to 79) is a host file when it starts with '/', else a DOS path; the tail
  // (cut to 126) is its one argument, in UTF-8. It runs in the host directory of the current
  // directory with standard input, output and error on /dev/null, and is waited for. 2 when the
  // program cannot be found or run.
  uint16_t Execute(const Bytes& program, const Bytes& tail) override;
  // The child's exit code, or stopped when a signal ended it.
  ChildEnd ChildReturnCode() override;
  // As Execute would find the program; for the bundled interpreter that is nowhere, notes for
  // standard error the folders it was looked for in.
  uint16_t CheckProgram(const Bytes& program) override;

 private:
  // The host file Execute runs for a program text, or nothing when there is none.
  std::optional<std::filesystem::path> HostProgram(const Bytes& program) const;

  HostConsoleIo& io_;
  const VideoAdapter& adapter_;
  const DosFileSystem& file_system_;
  const HostProgramNames& names_;
  HostStreams& streams_;
  ChildEnd last_child_;
};

}  // namespace dkl
