/*
 * Builds the table of drive letters from environment variables and answers which letter holds a
 * host path. FromEnvironment reads the variables, mounts the folders they name through Mount, and
 * keeps a copy of the result per thread, which it returns as long as the variables read the same.
 * Root is the bounds-checked way to a mount, and the other lookups go through it.
 */
#include "platform/hostfs/dos_drives.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "platform/hostfs/known_paths.h"

namespace dkl {

namespace fs = std::filesystem;

bool IsHostDirectory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

namespace {

using DriveVariables = std::array<std::optional<std::string>, kDriveCount>;

// An unset variable stays nullopt and an empty one becomes "", so the two compare as different
// although both leave the letter unnamed.
DriveVariables ReadDriveVariables() {
  DriveVariables values;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    const std::string variable = std::string("DEKLUTR_DRIVE_") + static_cast<char>('A' + drive);
    if (const char* value = std::getenv(variable.c_str())) values[drive] = value;
  }
  return values;
}

// The drives the variables gave last on this thread, and in the processes it forks.
struct LastDrives {
  DriveVariables values;
  DosDrives drives;
};
thread_local std::optional<LastDrives> last_drives;

}  // namespace

DosDrives DosDrives::FromEnvironment() {
  DriveVariables values = ReadDriveVariables();
  if (last_drives && last_drives->values == values) return last_drives->drives;
  DosDrives drives;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    if (!values[drive] || values[drive]->empty()) {
      if (drive == 2) drives.Mount(drive, "/", MountKind::kDefault);
      continue;
    }
    // A value that is no folder mounts nothing, and for C: too there is no fall back to "/".
    if (IsHostDirectory(*values[drive])) drives.Mount(drive, *values[drive]);
  }
  last_drives = LastDrives{std::move(values), drives};
  return drives;
}

// When the canonical path cannot be had, the absolute, normalised spelling is stored instead, so
// the drive is mounted either way. Mounting a letter again replaces its root and its kind.
void DosDrives::Mount(uint8_t drive, const fs::path& root, MountKind kind) {
  if (drive >= kDriveCount) return;
  named_[drive] = kind == MountKind::kByName;
  std::error_code error;
  fs::path canonical = CanonicalPath(root, error);
  roots_[drive] = error ? fs::absolute(root, error).lexically_normal() : std::move(canonical);
}

// The pointer leads into this object, so it must not outlive it or be kept across a new Mount of
// the same drive.
const fs::path* DosDrives::Root(uint8_t drive) const {
  if (drive >= kDriveCount || !roots_[drive]) return nullptr;
  return &*roots_[drive];
}

// Root comes first because it also rejects a drive number beyond the array.
bool DosDrives::MountedByName(uint8_t drive) const {
  return Root(drive) != nullptr && named_[drive];
}

}  // namespace dkl

namespace dkl {

std::optional<uint8_t> DosDrives::Holding(const fs::path& path) const {
  std::optional<uint8_t> best;
  std::size_t best_length = 0;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    const fs::path* root = Root(drive);
    if (root == nullptr) continue;
    const auto [root_end, path_end] =
        std::mismatch(root->begin(), root->end(), path.begin(), path.end());
    // A root ends with an empty element when it has a trailing slash ("/").
    const bool inside =
        root_end == root->end() || (std::next(root_end) == root->end() && root_end->empty());
    const auto length = static_cast<std::size_t>(std::distance(root->begin(), root->end()));
    // Length counts path elements: with C: on "/" (1) and D: on "/srv/games" (3), "/srv/games/old"
    // goes to D:. The strict comparison keeps the lower letter on a tie.
    if (inside && (!best || length > best_length)) {
      best = drive;
      best_length = length;
    }
  }
  return best;
}

}  // namespace dkl
