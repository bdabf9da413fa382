/*
 * Turns one command-line path into a host path, over a drive table built from the environment for
 * that call alone.
 */
#include "platform/dos_path.h"

#include <cstdlib>
#include <string>

#include "platform/cp437.h"

namespace dkl {

namespace fs = std::filesystem;

DosResult<fs::path> ResolveToolPath(std::string_view dos_path) {
  const auto path = Utf8ToCp437(dos_path);
  // Text that code page 437 cannot hold fails here, before the drives are set up.
  if (!path) return {{}, dos_error::kFileNotFound};
  DosFileSystem drives(DosDrives::FromEnvironment());
  if (const char* given = std::getenv(std::string(kGivenNamesVariable).c_str())) {
    drives.TakeGivenNames(given);
  }
  auto resolved = drives.Resolve(*path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return {{}, resolved.error};
  return {std::move(resolved.value.host), dos_error::kNone};
}

}  // namespace dkl
