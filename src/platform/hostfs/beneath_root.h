// Opening a path beneath a drive's root, for the program and the tools alike. Inside a drive
// mounted for a walk, others may write: a name checked and then opened again may have become a
// link meanwhile. So a path of host names is opened from the root's descriptor in one step that
// follows no symbolic link and never leaves the root, and what was opened is what is checked.
// The kernel does the whole walk where it can (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS); a kernel without it is walked part by part with O_NOFOLLOW.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dkl {

enum class BeneathWay : uint8_t {
  kKernel,      // openat2, part by part only where the kernel lacks it (ENOSYS)
  kStepByStep,  // part by part from the root, each folder by O_NOFOLLOW | O_DIRECTORY
};

// Opens the entry `parts` (host names, none "", "." or ".." or holding '/') names below the
// folder `root_fd`, as openat would with `flags` and `mode`, close-on-exec; no parts is the root
// itself. A symbolic link anywhere on the way, the last part included, is ELOOP; a part that
// would leave the root is EXDEV. The descriptor, or -1 with errno set.
int OpenBeneath(int root_fd, std::span<const std::string> parts, int flags, mode_t mode = 0,
                BeneathWay way = BeneathWay::kKernel);

// The folder holding the last part, opened beneath the root with `folder_flags` (O_DIRECTORY
// is added): for what works on a name in its folder (a rename, a status, a removal).
int OpenParentBeneath(int root_fd, std::span<const std::string> parts, int folder_flags,
                      BeneathWay way = BeneathWay::kKernel);

// A drive's root, opened by its host path for resolving beneath it (that path is resolved once
// and may hold links). -1 with errno set.
int OpenRootFolder(const std::filesystem::path& root);

// The host names of `path` below `root` when `path` lies lexically beneath it (both absolute
// and normal): the parts OpenBeneath takes.
std::optional<std::vector<std::string>> PartsBeneath(const std::filesystem::path& root,
                                                     const std::filesystem::path& path);

}  // namespace dkl
