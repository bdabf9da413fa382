/*
 * Opens or creates files on a DOS drive and hands them out as HostFile objects, by one of two
 * routes. On a drive mounted by name, HostDirectories::OpenInDrive yields a descriptor that
 * TakeRegularFile then vets. On any other drive the full host path goes to OpenRegularFile, after
 * InsideItsDrive has agreed to an open that may write or create. Both routes leave a descriptor or
 * a DOS error in `opened`, so the steps after them are shared; these use fstat on the descriptor
 * and so judge the file really opened, whatever its name leads to by then.
 */
#include "platform/host/host_drive_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "platform/host/host_file.h"
#include "platform/test_points.h"

namespace dkl {

namespace fs = std::filesystem;

// A drive with no root has no inside, so the answer for it is false, as it is when either path
// cannot be resolved.
bool HostDriveFiles::InsideItsDrive(uint8_t drive, const fs::path& host) const {
  const fs::path* root = drives_.Root(drive);
  if (root == nullptr) return false;
  // A dangling link leads wherever its text says; creating through it is never needed.
  struct stat entry {};
  struct stat target {};
  // lstat looks at the link itself and stat at its target. A name that does not exist yet fails
  // lstat and goes on to the checks below, while a dangling link must stop here: weakly_canonical
  // would keep its name unresolved and it would pass as inside.
  if (::lstat(host.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode) &&
      ::stat(host.c_str(), &target) != 0) {
    return false;
  }
  // Everything is inside the whole host: no link on the way needs reading.
  if (*root == "/") return true;
  std::error_code error;
  const fs::path real_root = fs::weakly_canonical(*root, error);
  if (error) return false;
  // The weak form accepts a file still to be created: the part of the path that exists is resolved
  // and the rest is appended.
  const fs::path real = fs::weakly_canonical(host, error);
  if (error) return false;
  // Inside means that the root's components run out first. With the root /srv/dos, /srv/dos/a.txt
  // is inside and /srv/dosx/a.txt is not, though its text begins the same.
  return std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end()).first ==
         real_root.end();
}

DosResult<std::unique_ptr<SeamFile>> HostDriveFiles::Open(uint8_t drive,
                                                          std::span<const std::string> path,
                                                          FileAccess access) {
  DosResult<UniqueFd> opened;
  if (drives_.MountedByName(drive)) {
    // Beneath the root, links refused: what is opened is what gets written.
    ReachTestPoint(TestPoint::kDriveFileOpen,
                   [&] { return folders_.HostPathOf(drive, path).native(); });
    opened = TakeRegularFile(
        folders_.OpenInDrive(drive, path, RegularFileFlags(FileAccessFlags(access))));
  } else {
    const fs::path host = folders_.HostPathOf(drive, path);
    // Reading through a link that leads out is as harmless as anywhere else. A missing file is
    // missing wherever its folder leads.
    if (access != FileAccess::kRead) {
      const auto kind = folders_.KindOf(drive, path);
      // A lookup that itself fails is not taken for a missing file; it goes on to InsideItsDrive.
      if (kind.ok() && kind.value == EntryKind::kNone) return {nullptr, dos_error::kFileNotFound};
      if (!InsideItsDrive(drive, host)) return {nullptr, dos_error::kAccessDenied};
    }
    opened = OpenRegularFile(host, FileAccessFlags(access));
  }
  if (!opened.ok()) return {nullptr, opened.error};
  // A file with no write bit carries the read-only attribute: DOS refuses to write it, and so
  // does the host for root.
  struct stat info {};
  // Mode 0444 leaves nothing under 0222 and is refused, 0644 leaves 0200 and passes; a failed
  // fstat is refused too.
  if (access != FileAccess::kRead &&
      (::fstat(opened.value.get(), &info) != 0 || (info.st_mode & 0222) == 0)) {
    return {nullptr, dos_error::kAccessDenied};
  }
  return {std::make_unique<HostFile>(std::move(opened.value)), dos_error::kNone};
}

DosResult<std::unique_ptr<SeamFile>> HostDriveFiles::Create(uint8_t drive,
                                                            std::span<const std::string> path,
                                                            uint8_t attributes) {
  constexpr int kCreateFlags = O_RDWR | O_CREAT | O_TRUNC;
  DosResult<UniqueFd> opened;
  if (drives_.MountedByName(drive)) {
    ReachTestPoint(TestPoint::kDriveFileOpen,
                   [&] { return folders_.HostPathOf(drive, path).native(); });
    opened =
        TakeRegularFile(folders_.OpenInDrive(drive, path, RegularFileFlags(kCreateFlags), 0666));
  } else {
    const fs::path host = folders_.HostPathOf(drive, path);
    if (!InsideItsDrive(drive, host)) return {nullptr, dos_error::kAccessDenied};
    opened = OpenRegularFile(host, kCreateFlags, 0666);
  }
  if (!opened.ok()) return {nullptr, opened.error};
  // The write bits go only after the open, since a descriptor keeps the access it was opened with:
  // the caller can still fill a file it creates as read-only. A file made as 0644 ends as 0444.
  if ((attributes & attribute::kReadOnly) != 0) {
    struct stat info {};
    if (::fstat(opened.value.get(), &info) == 0) {
      ::fchmod(opened.value.get(), info.st_mode & 07777 & ~static_cast<mode_t>(0222));
    }
  }
  return {std::make_unique<HostFile>(std::move(opened.value)), dos_error::kNone};
}

}  // namespace dkl

namespace dkl {

DosResult<std::unique_ptr<SeamFile>> HostDriveFiles::OpenOrCreate(
    uint8_t drive, std::span<const std::string> path) {
  // Existing contents stay, and a single call both looks and creates, so no other process can slip
  // in between. O_NOFOLLOW refuses a link as the last part of the path with ELOOP, which
  // TakeRegularFile turns into access denied.
  constexpr int kOpenOrCreateFlags = O_RDWR | O_CREAT | O_NOFOLLOW;
  DosResult<UniqueFd> opened;
  if (drives_.MountedByName(drive)) {
    ReachTestPoint(TestPoint::kDriveFileOpen,
                   [&] { return folders_.HostPathOf(drive, path).native(); });
    opened = TakeRegularFile(
        folders_.OpenInDrive(drive, path, RegularFileFlags(kOpenOrCreateFlags), 0666));
  } else {
    const fs::path host = folders_.HostPathOf(drive, path);
    if (!InsideItsDrive(drive, host)) return {nullptr, dos_error::kAccessDenied};
    opened = OpenRegularFile(host, kOpenOrCreateFlags, 0666);
  }
  if (!opened.ok()) return {nullptr, opened.error};
  struct stat info {};
  if (::fstat(opened.value.get(), &info) != 0 || (info.st_mode & 0222) == 0) {
    return {nullptr, dos_error::kAccessDenied};
  }
  return {std::make_unique<HostFile>(std::move(opened.value)), dos_error::kNone};
}

}  // namespace dkl
