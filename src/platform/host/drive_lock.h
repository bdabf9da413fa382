// The lock that keeps two walks of one drive apart: a POSIX record lock on a file named by the
// drive root's device and inode, kept in a folder only the walking user may write. Another
// user's walk of the same drive keeps its lock elsewhere and is not kept out; each archive's own
// lock keeps their edits apart.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

namespace dkl {

struct DriveLock {
  enum class Outcome { kHeld, kBusy, kUnheld };
  Outcome outcome = Outcome::kUnheld;
  UniqueFd file;  // kHeld: the locked file, to keep open while the run lasts
  // kBusy: the process that holds the lock, when the system tells it.
  std::optional<pid_t> holder;
  // kUnheld: why, for standard error; empty where locks are not to be had (a file system
  // without them), which a walk has always gone on without.
  std::string note;
};

// The folder this user's drive locks go in: /run/deklutr/ for root, else
// $XDG_RUNTIME_DIR/deklutr/, else ~/.cache/deklutr/; nothing when none can be named.
std::optional<std::filesystem::path> DriveLockFolder(uid_t user);

// Takes the lock for the drive whose root is open as `root`, without waiting.
DriveLock LockDrive(int root);

}  // namespace dkl
