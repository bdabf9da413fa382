// Host folders as DOS sees them: the names a search lists (regular files and folders, no links,
// sorted by HostNameLess) with their DOS names, the attributes of each entry, and the
// DirectorySeam of the drives mounted on host folders (their files: host/host_drive_files.h).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/directory_seam.h"
#include "platform/hostfs/beneath_root.h"
#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/folder_names_cache.h"

namespace dkl {

// Reads the names only (no status of each entry), for resolving paths. Errors as
// DosErrorFromErrno, 3 for a missing directory.
DosResult<FolderNames> ListDosNames(const std::filesystem::path& directory);

struct DosDirectoryEntry {
  Bytes name;              // the DOS name
  std::string host_name;   // UTF-8
  uint8_t attributes = 0;  // attribute bits; never a volume label
  uint32_t size = 0;       // 0 for directories, at most 4 GiB - 1
  uint64_t device = 0;     // the host filesystem it lies on (st_dev)
};

// The entries of ListDosNames with what a search reports of each. Attributes: directory 16,
// archive 32 for files, read-only 1 when the user may not write the entry, hidden 2 for names
// starting with a dot; a user.DOSATTRIB extended attribute ("0x22" text) adds hidden and system
// and decides archive.
DosResult<std::vector<DosDirectoryEntry>> ListDosDirectory(const std::filesystem::path& directory);

class HostDirectories : public DirectorySeam {
 public:
  explicit HostDirectories(const DosDrives& drives) : drives_(drives) { root_fds_.fill(-1); }
  ~HostDirectories() override;
  HostDirectories(const HostDirectories&) = delete;
  HostDirectories& operator=(const HostDirectories&) = delete;

  // The host path of host parts below a drive's root; the drive must be mounted.
  std::filesystem::path HostPathOf(uint8_t drive, std::span<const std::string> parts) const;
  // Opens host parts below a drive's root as openat would (close-on-exec). On a drive mounted
  // by name, whose folders others may write to, beneath its root (beneath_root.h): a link on
  // the way is ELOOP, never followed. The C: on "/" nobody asked for is the whole host, opened
  // by its host path. -1 with errno set.
  int OpenInDrive(uint8_t drive, std::span<const std::string> parts, int flags,
                  mode_t mode = 0) const;
  // How OpenInDrive resolves beneath a root; the tests walk part by part too.
  void set_beneath_way(BeneathWay way) { way_ = way; }

  uint16_t DriveState(uint8_t drive) const override;
  // A folder listed before and unchanged since is not read again (folder_names_cache.h).
  DosResult<FolderNames> ListNames(uint8_t drive,
                                   std::span<const std::string> folder) const override;
  DosResult<EntryKind> KindOf(uint8_t drive, std::span<const std::string> path) const override;
  // On a drive mounted by name, links are not followed.
  bool IsDirectory(uint8_t drive, std::span<const std::string> path) const override;
  // Beneath the drive's root, as every look-up in a drive mounted by name goes.
  DosResult<EntryKind> KindOfWithoutLinks(uint8_t drive,
                                          std::span<const std::string> path) const override;
  // A snapshot: host listings have no place for a name made meanwhile, and aliases shift.
  SearchView search_view() const override { return SearchView::kSnapshot; }
  // ListDosDirectory's entries keyed by their place in it; a folder whose device differs from
  // the drive root's is on another filesystem.
  DosResult<std::vector<SeamEntry>> ListEntries(uint8_t drive,
                                                std::span<const std::string> folder) const override;

 private:
  // What `name` is in the folder open as `folder_fd` (-1, with errno set: the folder could not
  // be opened), which it closes; as KindOf tells it.
  static DosResult<EntryKind> KindIn(int folder_fd, const std::string& name);

  // The root of a drive mounted by name, opened at its first use and kept (-1 when not yet or
  // when it could not be): the mount's path is resolved once.
  int RootFd(uint8_t drive) const;

  const DosDrives& drives_;
  BeneathWay way_ = BeneathWay::kKernel;
  mutable std::array<int, kDriveCount> root_fds_{};
  mutable FolderNamesCache names_cache_;
};

}  // namespace dkl
