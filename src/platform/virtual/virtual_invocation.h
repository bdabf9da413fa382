// The virtual machine's invocation role: the program path, command line, environment and heap
// size of the options.
#pragma once

#include "platform/invocation.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualInvocation : public Invocation {
 public:
  explicit VirtualInvocation(VirtualState& state) : state_(state) {}

  Bytes ProgramPath() override;
  Bytes CommandTail() override;
  std::optional<std::vector<Bytes>> ArgumentWords() override;  // options.argument_words
  std::optional<Bytes> GetEnvironment(const Bytes& name) override;
  std::optional<std::string> HostEnvironment(const Bytes& name) override;  // as GetEnvironment
  std::vector<ConfigFolder> ConfigFolders() override;                      // options.config_folders
  uint32_t DynamicMemoryBytes() override;  // options.dynamic_memory_bytes

 private:
  VirtualState& state_;
};

}  // namespace dkl
