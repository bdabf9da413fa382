// The host's invocation role: the process's arguments and environment, /proc/self/exe as the
// program's path, and a heap of 16 MiB, since the children do not share the program's memory.
#pragma once

#include <string>
#include <vector>

#include "platform/host/host_console_io.h"
#include "platform/host/host_program_names.h"
#include "platform/hostfs/dos_path.h"
#include "platform/invocation.h"

namespace dkl {

inline constexpr const char* kSelfExecutable = "/proc/self/exe";

class HostInvocation : public Invocation {
 public:
  // `arguments` are the command-line arguments after the program name, as the host passes them.
  HostInvocation(HostConsoleIo& io, std::vector<std::string> arguments,
                 const DosFileSystem& file_system, HostProgramNames& names)
      : io_(io), arguments_(std::move(arguments)), file_system_(file_system), names_(names) {}

  // "/proc/self/exe".
  Bytes ProgramPath() override;
  // The arguments joined by single blanks, in code page 437.
  Bytes CommandTail() override;
  // Each non-empty argument as one word, in code page 437. One without a code page 437 form
  // that names an existing entry on a drive is given as that entry's DOS path.
  std::optional<std::vector<Bytes>> ArgumentWords() override;
  // The host environment; COMSPEC, when the host has none, is the bundled dos-command
  // (interpreter_search.h), or where it was first looked for when it is nowhere (set but empty
  // stays empty).
  std::optional<Bytes> GetEnvironment(const Bytes& name) override;
  // The host environment's bytes as they are.
  std::optional<std::string> HostEnvironment(const Bytes& name) override;
  // By the XDG base directory rules (config_folders.h).
  std::vector<ConfigFolder> ConfigFolders() override;
  // 16 MiB: the children do not share the program's memory, so a drive's list may grow.
  uint32_t DynamicMemoryBytes() override;

 private:
  HostConsoleIo& io_;
  std::vector<std::string> arguments_;
  const DosFileSystem& file_system_;
  HostProgramNames& names_;
};

}  // namespace dkl
