// The drives as one program sees them on the host: the mounts of DosDrives seen through a
// DosDriveView over the host's folders (host_directories.h), the current drive and directory
// taken from the host working directory, host paths for DOS paths and back, and the names given
// to the program kept for it and its children.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_drive_view.h"
#include "platform/files.h"
#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/given_names.h"
#include "platform/hostfs/host_directories.h"

namespace dkl {

struct ResolvedDosPath {
  uint8_t drive = 0;
  std::vector<std::string> host_parts;  // from the drive's root, the host names
  std::filesystem::path host;           // the host path
  bool exists = false;                  // false only for a missing last part under kMayBeMissing
  Bytes missing_name;  // that part as written, the name a create gives the new entry
};

class DosFileSystem {
 public:
  // The current drive and directory come from the host working directory: the mount with the
  // longest matching prefix (the lowest letter on a tie). When no mount holds it, or a part of
  // C: (or else the lowest mounted letter) at its root.
  explicit DosFileSystem(DosDrives drives);
  DosFileSystem(DosDrives drives, const std::filesystem::path& working_directory)
      : DosFileSystem(std::move(drives), working_directory, false) {}
  DosFileSystem(DosFileSystem&&) noexcept;
  DosFileSystem& operator=(DosFileSystem&&) noexcept;
  ~DosFileSystem();

  const DosDrives& drives() const;
  const HostDirectories& seam() const;
  const DosDriveView& view() const;
  DosDriveView& view();
  uint8_t current_drive() const { return view().current_drive(); }
  void SelectDrive(uint8_t drive);
  // "GAMES\OLD" in DOS names, empty at the root; 15 for an unmounted drive.
  DosResult<Bytes> CurrentDirectory(uint8_t drive) const { return view().CurrentDirectory(drive); }
  // Changes the current directory of the path's drive (the current drive stays). 3 when it is
  // missing or not a directory, 15 for an unmounted drive.
  uint16_t ChangeDirectory(const Bytes& path);
  // The host directory of the current drive's current directory.
  DosResult<std::filesystem::path> CurrentHostDirectory() const;
  // That directory opened (O_PATH) as HostDirectories::OpenInDrive opens it, for a child to
  // change into: on a drive mounted by name, beneath its root. -1 with errno set.
  int OpenCurrentHostDirectory() const;

  // Resolves a DOS path in code page 437 by ResolveDosPath, the names given before first.
  DosResult<ResolvedDosPath> Resolve(const Bytes& path, LastPart last) const;
  // What the host says of the regular file a DOS path names, looked at as the drive's other
  // files are: beneath its root and through no link. Nothing for a path that names no such
  // file (missing, a folder, a link, a device).
  std::optional<struct stat> StatOfFile(const Bytes& path) const;

  // The full DOS path of an existing entry ("D:\GAMES\DOOMSH~1.ZIP"), each part by the DOS
  // name its directory gives it now; those names are remembered as a search's are, and handed
  // to children. Errors as Resolve.
  DosResult<Bytes> TrueName(const Bytes& path) const { return view().TrueName(path); }
  // The DOS path of an existing host entry named by a host path (UTF-8, relative to the host
  // working directory), when it lies on a mounted drive: the drive with the longest root that
  // holds it.
  std::optional<Bytes> DosPathOfHost(const std::filesystem::path& host) const;

  // Directory search over a sorted snapshot taken now, by DOS names. Hidden, system and
  // directory entries are found only when the mask asks for them; "." and ".." lead in
  // directories other than the root; a directory on another filesystem than the drive's root is
  // marked so. 3 for a missing directory, 18 when nothing matches or the search has ended.
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) const {
    return view().FindFirst(pattern, attribute_mask, record);
  }
  static uint16_t FindNext(SearchRecord& record) { return DosDriveView::FindNext(record); }

  // The names most recently resolved by a DOS name that is not the host name, as a value of
  // kGivenNamesVariable; empty when there are none.
  std::string GivenNamesText() const;
  // Takes the names a parent handed down (a value of kGivenNamesVariable); text in another form
  // is ignored.
  void TakeGivenNames(std::string_view text);

 private:
  // `canonical`: the working directory is as the host reports its own (getcwd), which names no
  // link and no "." or "..", so nothing on its way needs reading again.
  DosFileSystem(DosDrives drives, const std::filesystem::path& working_directory, bool canonical);

  // The drives and what refers to them, in one place that a move leaves where it is.
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace dkl
