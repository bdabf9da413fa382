/*
 * Resolves the directory typed for /i to a full path, and warns when the stored one lacks a file.
 * FullConfigDirectory asks for the DOS true name first and builds the path by hand only if that
 * fails. WarnOfMissingListFiles works from the directory held in the run state, not from a path
 * passed in.
 */
#include "config/config_directory.h"

#include <algorithm>
#include <optional>
#include <string>

#include "platform/current_directory.h"
#include "platform/dos_names.h"
#include "platform/text_file.h"
#include "state/run_context.h"

namespace dkl {

namespace {

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':';
}

std::string WithBackslash(std::string path) {
  if (path.empty() || path.back() != '\\') path += '\\';
  return path;
}

}  // namespace

Text<kConfigDirectoryMax> FullConfigDirectory(RunContext& p,
                                              const Text<kConfigDirectoryMax>& typed) {
  std::string path(typed.view());
  std::replace(path.begin(), path.end(), '/', '\\');
  std::optional<std::string> full;
  if (const DosResult<Bytes> true_name = p.machine.files().TrueName(path); true_name.ok()) {
    full = WithBackslash(true_name.value);
  } else if (!HasDrive(path)) {
    const bool from_root = !path.empty() && path.front() == '\\';
    const DosResult<Bytes> here = FullCurrentDirectory(p.machine.files());
    if (from_root) {
      full = WithBackslash(
          std::string(1, static_cast<char>('A' + p.machine.files().CurrentDrive())) + ":" + path);
    } else if (here.ok()) {
      full = WithBackslash(WithBackslash(here.value) + path);
    }
  }
  // A path with a drive but no true name also returns as typed, slashes included, since only the
  // copy was changed.
  if (!full || full->size() > kConfigDirectoryMax) return typed;
  return Text<kConfigDirectoryMax>(*full);
}

void WarnOfMissingListFiles(RunContext& p) {
  const Text<> directory = Text<>(p.run.ConfigDirectory.view());
  std::string missing;
  for (const char* name : {"DEKLUTR.LST", "DEKLUTR.CMT"}) {
    TextFile file(p.runtime, (directory + name).str());
    file.Reset();
    // Any failure to open counts as missing, and taking the result clears it for the next file.
    if (p.runtime.TakeIoResult() != 0) {
      missing += missing.empty() ? name : std::string(" or ") + name;
      continue;
    }
    file.Close();
    p.runtime.TakeIoResult();
  }
  if (missing.empty()) return;
  const std::optional<Bytes> host = p.machine.files().HostPath(directory.str());
  p.machine.streams().WriteErrorLine("deklutr: warning: " + (host ? *host : directory.str()) +
                                     " holds no " + missing +
                                     "; /s and /a end with exit code 15 until it does");
}

}  // namespace dkl
