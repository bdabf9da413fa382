/*
 * Hands the program its path, command line, environment and memory size from the options, with a
 * Serve before each answer.
 */
#include "platform/virtual/virtual_invocation.h"

namespace dkl {

Bytes VirtualInvocation::ProgramPath() {
  state_.Serve();
  return state_.options.program_path;
}

Bytes VirtualInvocation::CommandTail() {
  state_.Serve();
  return state_.options.command_tail;
}

std::optional<std::vector<Bytes>> VirtualInvocation::ArgumentWords() {
  state_.Serve();
  return state_.options.argument_words;
}

std::optional<Bytes> VirtualInvocation::GetEnvironment(const Bytes& name) {
  state_.Serve();
  // The first match wins when two names are equal under DosNamesEqual. A variable with an empty
  // value comes back as an empty string, while nullopt means that none matched.
  for (const auto& [variable, value] : state_.options.environment) {
    if (DosNamesEqual(variable, name)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> VirtualInvocation::HostEnvironment(const Bytes& name) {
  return GetEnvironment(name);
}

std::vector<ConfigFolder> VirtualInvocation::ConfigFolders() {
  state_.Serve();
  return state_.options.config_folders;
}

uint32_t VirtualInvocation::DynamicMemoryBytes() {
  state_.Serve();
  return state_.options.dynamic_memory_bytes;
}

}  // namespace dkl
