// The files of the host's drives, the FileSeam the host's DOS file services stand on: its
// folders as HostDirectories sees them, and plain files opened by host descriptors. On a drive
// mounted by name every file is opened beneath its root with no link followed
// (HostDirectories::OpenInDrive); on the C: on "/" nobody asked for, a write never goes through a
// symbolic link that leads out of it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/directory_seam.h"
#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/host_directories.h"

namespace dkl {

class HostDriveFiles : public FileSeam {
 public:
  HostDriveFiles(const DosDrives& drives, const HostDirectories& folders)
      : drives_(drives), folders_(folders) {}

  uint16_t DriveState(uint8_t drive) const override { return folders_.DriveState(drive); }
  DosResult<FolderNames> ListNames(uint8_t drive,
                                   std::span<const std::string> folder) const override {
    return folders_.ListNames(drive, folder);
  }
  DosResult<EntryKind> KindOf(uint8_t drive, std::span<const std::string> path) const override {
    return folders_.KindOf(drive, path);
  }
  bool IsDirectory(uint8_t drive, std::span<const std::string> path) const override {
    return folders_.IsDirectory(drive, path);
  }
  DosResult<EntryKind> KindOfWithoutLinks(uint8_t drive,
                                          std::span<const std::string> path) const override {
    return folders_.KindOfWithoutLinks(drive, path);
  }
  SearchView search_view() const override { return folders_.search_view(); }
  DosResult<std::vector<SeamEntry>> ListEntries(
      uint8_t drive, std::span<const std::string> folder) const override {
    return folders_.ListEntries(drive, folder);
  }

  DosResult<std::unique_ptr<SeamFile>> Open(uint8_t drive, std::span<const std::string> path,
                                            FileAccess access) override;
  // Creates or truncates, mode 0666 less the umask; the read-only bit clears the write bits.
  DosResult<std::unique_ptr<SeamFile>> Create(uint8_t drive, std::span<const std::string> path,
                                              uint8_t attributes) override;
  // One open with O_CREAT and without O_TRUNC, beneath the root and through no link as Open is;
  // a file with no write bit is refused as for Open.
  DosResult<std::unique_ptr<SeamFile>> OpenOrCreate(uint8_t drive,
                                                    std::span<const std::string> path) override;

 private:
  // Whether the host path stays inside its drive's root once links are followed (the C: on "/").
  bool InsideItsDrive(uint8_t drive, const std::filesystem::path& host) const;

  const DosDrives& drives_;
  const HostDirectories& folders_;
};

}  // namespace dkl
