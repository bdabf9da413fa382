// The drives of the host: each letter mounted on a host folder. C: is "/" unless
// DEKLUTR_DRIVE_C names another folder; DEKLUTR_DRIVE_<L> mounts letter L.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/dos_resolution.h"

namespace dkl {

// Whether the host path is a folder, links followed: what a drive can be mounted on.
bool IsHostDirectory(const std::filesystem::path& path);

class DosDrives {
 public:
  DosDrives() = default;  // nothing mounted
  // C: is "/" when DEKLUTR_DRIVE_C is unset or empty; DEKLUTR_DRIVE_<L> mounts L when it names
  // a directory. A variable naming anything else leaves its letter unmounted (even C:), so a
  // mistyped mount never falls back to the whole host. The same variables give the drives they
  // gave the first time, on this thread and in the processes it forks (a tool asks several times
  // an archive, in a process forked from the program that asked at its start): a run's drives
  // are the folders its roots led to when it first looked.
  static DosDrives FromEnvironment();

  enum class MountKind : uint8_t { kByName, kDefault };
  // Mounts a drive (0 is A:) on a host directory, made canonical. kDefault is the C: on "/"
  // that nobody asked for.
  void Mount(uint8_t drive, const std::filesystem::path& root, MountKind kind = MountKind::kByName);
  // The drive's host directory, or nothing when the letter is not mounted.
  const std::filesystem::path* Root(uint8_t drive) const;
  // Whether the drive's mount was asked for (DEKLUTR_DRIVE_<L>), not taken by default.
  bool MountedByName(uint8_t drive) const;
  // The drive whose root holds `path` (both normal and absolute): the longest root, the lowest
  // letter on a tie; nothing when no mount holds it.
  std::optional<uint8_t> Holding(const std::filesystem::path& path) const;

 private:
  std::array<std::optional<std::filesystem::path>, kDriveCount> roots_;
  std::array<bool, kDriveCount> named_{};
};

}  // namespace dkl
