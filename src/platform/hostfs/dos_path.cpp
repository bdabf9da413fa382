/*
 * Resolves one command-line path: the text becomes CP437, the drives and start folder come from
 * the environment, and a failure at either conversion or resolution returns an empty path with its
 * DOS error.
 */
#include "platform/hostfs/dos_path.h"

#include <cstdlib>
#include <string>

#include "platform/cp437.h"

namespace dkl {

namespace fs = std::filesystem;

DosResult<fs::path> ResolveToolPath(std::string_view dos_path) {
  const auto path = Utf8ToCp437(dos_path);
  if (!path) return {{}, dos_error::kFileNotFound};
  DosDrives mounts = DosDrives::FromEnvironment();
  const char* start = std::getenv(std::string(kStartFolderVariable).c_str());
  const fs::path start_folder = start != nullptr ? fs::path(start) : fs::path();
  const std::optional<uint8_t> start_drive =
      start_folder.is_absolute() ? mounts.Holding(start_folder.lexically_normal()) : std::nullopt;
  // MountedByName is asked before either branch moves mounts away. An unset or relative start
  // folder leaves start_drive empty, so it takes the second branch.
  DosFileSystem drives = start_drive && mounts.MountedByName(*start_drive)
                             ? DosFileSystem(std::move(mounts), start_folder)
                             : DosFileSystem(std::move(mounts));
  // Must come before Resolve, which could not use the handed-down names otherwise.
  if (const char* given = std::getenv(std::string(kGivenNamesVariable).c_str())) {
    drives.TakeGivenNames(given);
  }
  auto resolved = drives.Resolve(*path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return {{}, resolved.error};
  return {std::move(resolved.value.host), dos_error::kNone};
}

}  // namespace dkl
