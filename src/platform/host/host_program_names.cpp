/*
 * Settles the default COMSPEC once, at construction, and keeps a table from code page 437 text
 * back to the host path behind it. GiveOut fills the table and HostSpelling reads it.
 */
#include "platform/host/host_program_names.h"

#include <filesystem>
#include <vector>

#include "platform/cp437.h"
#include "platform/posix/own_directory.h"

namespace dkl {

HostProgramNames::HostProgramNames() {
  const std::vector<std::filesystem::path> install_folders = CompiledInstallFolders();
  interpreter_search_ = FindBundledInterpreter(OwnDirectory(), install_folders);
  std::optional<std::filesystem::path> interpreter = interpreter_search_.found;
  // Nothing was found, so the first folder tried supplies the path: /opt/bin gives
  // /opt/bin/dos-command, though no such file was seen there.
  if (!interpreter && !interpreter_search_.looked_in.empty()) {
    interpreter = interpreter_search_.looked_in.front() / kInterpreterName;
  }
  if (interpreter) default_comspec_ = GiveOut(interpreter->native());
}

Bytes HostProgramNames::GiveOut(const std::string& host_path) {
  Bytes text = Utf8ToCp437Replacing(host_path);
  if (!Utf8ToCp437(host_path)) host_spellings_[text] = host_path;
  return text;
}

std::optional<std::string> HostProgramNames::HostSpelling(const Bytes& text) const {
  const auto found = host_spellings_.find(text);
  if (found == host_spellings_.end()) return std::nullopt;
  return found->second;
}

}  // namespace dkl
