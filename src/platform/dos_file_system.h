// The drives as one program sees them on the host: a current drive, a current directory on each,
// paths resolved by the DOS rule (dos_resolution.h) over the host's folders, searches of
// sorted snapshots, and the names given to the program kept for it and its children.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_drives.h"
#include "platform/dos_resolution.h"
#include "platform/files.h"
#include "platform/given_names.h"
#include "platform/host_directories.h"

namespace dkl {

struct ResolvedDosPath {
  uint8_t drive = 0;
  std::vector<std::string> host_parts;  // from the drive's root, the host names
  std::filesystem::path host;           // the host path
  bool exists = false;                  // false only for a missing last part under kMayBeMissing
  Bytes missing_name;  // that part as written, the name a create gives the new entry
};

// The drives as one program sees them: a current drive, and a current directory on each drive.
class DosFileSystem {
 public:
  // The current drive and directory come from the host working directory: the mount with the
  // longest matching prefix (the lowest letter on a tie). When no mount holds it, or a part of
  // C: (or else the lowest mounted letter) at its root.
  explicit DosFileSystem(DosDrives drives);
  DosFileSystem(DosDrives drives, const std::filesystem::path& working_directory);

  const DosDrives& drives() const { return drives_; }
  uint8_t current_drive() const { return current_drive_; }
  void SelectDrive(uint8_t drive);  // an unmounted drive leaves the current one
  // "GAMES\OLD" in DOS names, empty at the root; 15 for an unmounted drive.
  DosResult<Bytes> CurrentDirectory(uint8_t drive) const;
  // Changes the current directory of the path's drive (the current drive stays). 3 when it is
  // missing or not a directory, 15 for an unmounted drive.
  uint16_t ChangeDirectory(const Bytes& path);
  // The host directory of the current drive's current directory.
  DosResult<std::filesystem::path> CurrentHostDirectory() const;

  // Resolves a DOS path in code page 437 by ResolveDosPath, the names given before first.
  DosResult<ResolvedDosPath> Resolve(const Bytes& path, LastPart last) const;

  // The full DOS path of an existing entry ("D:\GAMES\DOOMSH~1.ZIP"), each part by the DOS
  // name its directory gives it now; those names are remembered as a search's are, and handed
  // to children. Errors as Resolve.
  DosResult<Bytes> TrueName(const Bytes& path) const;
  // The DOS path of an existing host entry named by a host path (UTF-8, relative to the host
  // working directory), when it lies on a mounted drive: the drive with the longest root that
  // holds it.
  std::optional<Bytes> DosPathOfHost(const std::filesystem::path& host) const;

  // Directory search over a sorted snapshot taken now, by DOS names. Hidden, system and
  // directory entries are found only when the mask asks for them; "." and ".." lead in
  // directories other than the root; a directory on another filesystem than the drive's root is
  // marked so. 3 for a missing directory, 18 when nothing matches or the search has ended.
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) const;
  static uint16_t FindNext(SearchRecord& record);

  // The names most recently resolved by a DOS name that is not the host name, as a value of
  // kGivenNamesVariable; empty when there are none.
  std::string GivenNamesText() const;
  // Takes the names a parent handed down (a value of kGivenNamesVariable); text in another form
  // is ignored.
  void TakeGivenNames(std::string_view text);

 private:
  class GivenNameLookup;

  HostDirectories Seam() const { return HostDirectories(drives_); }
  DosResult<ResolvedPath> ResolveParts(const Bytes& path, LastPart last) const;
  // A DOS name the program was given for its host entry (the folder in host parts).
  void RememberName(uint8_t drive, std::span<const std::string> folder, const Bytes& dos_name,
                    const std::string& host_name) const;

  DosDrives drives_;
  uint8_t current_drive_ = 2;
  mutable GivenNames given_names_;
  std::array<std::vector<std::string>, kDriveCount> current_directories_;  // host names
};

}  // namespace dkl
