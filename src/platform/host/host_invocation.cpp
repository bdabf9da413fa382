#include "platform/host/host_invocation.h"

#include <cstdlib>

#include "platform/cp437.h"
#include "platform/host/config_folders.h"

namespace dkl {

namespace {

constexpr uint32_t kDynamicMemoryBytes = 16 * 1024 * 1024;

}  // namespace

Bytes HostInvocation::ProgramPath() {
  io_.NoteOtherService();
  return kSelfExecutable;
}

Bytes HostInvocation::CommandTail() {
  io_.NoteOtherService();
  std::string joined;
  for (const std::string& argument : arguments_) {
    if (!joined.empty()) joined += ' ';
    joined += argument;
  }
  return Utf8ToCp437Replacing(joined);
}

std::optional<std::vector<Bytes>> HostInvocation::ArgumentWords() {
  io_.NoteOtherService();
  std::vector<Bytes> words;
  for (const std::string& argument : arguments_) {
    if (argument.empty()) continue;
    if (const auto cp437 = Utf8ToCp437(argument)) {
      words.push_back(*cp437);
      continue;
    }
    // No code page 437 form, so the program could not name it: an existing entry is given by
    // its DOS path, anything else with its characters replaced.
    auto dos_path = file_system_.DosPathOfHost(argument);
    words.push_back(dos_path ? *dos_path : Utf8ToCp437Replacing(argument));
  }
  return words;
}

std::optional<Bytes> HostInvocation::GetEnvironment(const Bytes& name) {
  io_.NoteOtherService();
  const char* value = std::getenv(Cp437ToUtf8(name).c_str());
  if (value == nullptr) {
    if (name == "COMSPEC" && !names_.default_comspec().empty()) return names_.default_comspec();
    return std::nullopt;
  }
  // A host path in it may be run as the interpreter, so its true spelling is kept.
  if (value[0] == '/') return names_.GiveOut(value);
  return Utf8ToCp437Replacing(value);
}

std::optional<std::string> HostInvocation::HostEnvironment(const Bytes& name) {
  io_.NoteOtherService();
  const char* value = std::getenv(Cp437ToUtf8(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::vector<ConfigFolder> HostInvocation::ConfigFolders() {
  io_.NoteOtherService();
  return XdgConfigFolders([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

uint32_t HostInvocation::DynamicMemoryBytes() {
  io_.NoteOtherService();
  return kDynamicMemoryBytes;
}

}  // namespace dkl
