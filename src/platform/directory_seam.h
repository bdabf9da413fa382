// The seam under the DOS file system: a drive's folders as their host keeps them, named by host
// names from the drive's root. The host implements it on POSIX directories (host_directories.h),
// the virtual machine on its in-memory tree (virtual/virtual_disk.h); the DOS rules above it
// (dos_resolution.h) are written once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_types.h"

namespace dkl {

// What one host name is; a symbolic link is kOther, not what it points at.
enum class EntryKind : uint8_t { kNone, kFile, kDirectory, kOther };

// The names of one folder. A search lists files and folders only, in the host's listing order;
// everything else (links, pipes, devices) has no DOS name but is still named by its host name.
struct FolderNames {
  std::vector<std::string> listed;  // UTF-8, in listing order
  std::vector<Bytes> dos_names;     // of `listed`, by AssignDosNames
  std::vector<std::string> unlisted;
};

class DirectorySeam {
 public:
  virtual ~DirectorySeam() = default;

  // 0 for a drive (0 is A:) that can be used, 15 for one that does not exist, 152 for one that
  // is not ready (its root gone).
  virtual uint16_t DriveState(uint8_t drive) const = 0;
  // The folder's names; 3 when it is missing or not a folder.
  virtual DosResult<FolderNames> ListNames(uint8_t drive,
                                           std::span<const std::string> folder) const = 0;
  // What the last part names, a link not followed; kNone when nothing has that name, an error
  // when the host cannot tell.
  virtual DosResult<EntryKind> KindOf(uint8_t drive, std::span<const std::string> path) const = 0;
  // Whether the path is a folder, links followed.
  virtual bool IsDirectory(uint8_t drive, std::span<const std::string> path) const = 0;
};

}  // namespace dkl
