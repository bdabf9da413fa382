// Opening a list or comment file (DEKLUTR.LST, DEKLUTR.CMT) for the program and the tools alike,
// so that a file which one may not use is refused by the same rule wherever it is read. Inside a
// drive mounted by name, whose folders others may write to, a name checked and then read could
// be a link, a pipe, a device, a second name of a file that is not theirs, or a file huge at no
// cost to its owner; and the file could be another user's, deciding what happens to the
// walker's archives. So there it is opened beneath the drive's root through no link and without
// blocking (a FIFO cannot hold the open), and what was opened is checked on its descriptor:
//   - a regular file with one link, of at most kListFileByteLimit bytes;
//   - the file and the folder holding it owned by the user running (the effective user) or by
//     root, neither with a group or other write bit (a POSIX ACL granting write shows in the
//     group bits).
// Elsewhere (a tool run by hand, the C: on "/" nobody mounted by name) links are followed, as for
// archives, and the file need only be a regular file within the limit.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/hostfs/dos_drives.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

// Far beyond any real list (a few hundred names) or comment (a ZIP comment is at most 64 KiB).
inline constexpr int64_t kListFileByteLimit = 256 * 1024;

// Why the opened file may not be used, worded to follow "list file unusable: "; nothing when it
// may. `folder` is the status of the folder holding it inside a drive mounted by name, nothing
// elsewhere (then only the kind and the size count). `user` is the effective user.
std::optional<std::string> ListFileProblem(const struct stat& file,
                                           const std::optional<struct stat>& folder, uid_t user);

struct OpenedListFile {
  UniqueFd fd;  // open for reading (O_NONBLOCK cleared) when the file may be used
  // The errno of an open that found nothing usable by the name (ENOENT, EACCES ...): the file is
  // missing, as it always was. 0 otherwise.
  int missing_error = 0;
  std::string refusal;  // why the file there may not be used, as ListFileProblem words it
};

// Opens the list or comment file at `host_path` (absolute and normal) by the rules above, with
// the drives the path may lie in.
OpenedListFile OpenListFile(const DosDrives& drives, const std::filesystem::path& host_path);

}  // namespace dkl
