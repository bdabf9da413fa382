/*
 * Ties the mounts, the host folders, the remembered names and the drive view into one object, and
 * translates between DOS paths and host paths. A DOS path goes through the view, which yields a
 * drive and host parts, and the seam turns those into a host path or an open descriptor. The view
 * consults the remembered names through GivenNameLookup, and DosPathOfHost adds to the same store
 * on the way back. The constructor picks the starting drive and directory from a host folder.
 */
#include "platform/hostfs/dos_file_system.h"

#include <fcntl.h>

#include <algorithm>
#include <system_error>

#include "platform/posix/unique_fd.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

// The names given before, as the resolution asks for them by drive and host parts.
class GivenNameLookup : public KnownNames {
 public:
  // Keeps references, so the seam and the name store must outlive the lookup. Its methods are
  // const for the interface's sake but still change the store behind the reference.
  GivenNameLookup(const HostDirectories& seam, GivenNames& names) : seam_(seam), names_(names) {}

  // Names are filed under the folder's host path instead of its drive letter, so two drives that
  // give the same host path for a folder share what is remembered there.
  std::optional<std::string> Known(uint8_t drive, std::span<const std::string> folder,
                                   const Bytes& part) const override {
    return names_.Remembered(seam_.HostPathOf(drive, folder), part);
  }
  void NoteResolved(uint8_t drive, std::span<const std::string> folder, const Bytes& part,
                    const std::string& host_name) const override {
    names_.NoteRecent(seam_.HostPathOf(drive, folder), part, host_name);
  }
  void Remember(uint8_t drive, std::span<const std::string> folder, const Bytes& dos_name,
                const std::string& host_name) const override {
    names_.Remember(seam_.HostPathOf(drive, folder), dos_name, host_name);
  }

 private:
  const HostDirectories& seam_;
  GivenNames& names_;
};

}  // namespace

// The order of the members matters: they are initialised from top to bottom, and the later ones
// are built from those above them. A new member that uses another has to come after it.
struct DosFileSystem::Parts {
  explicit Parts(DosDrives drives_in) : drives(std::move(drives_in)) {}

  DosDrives drives;
  HostDirectories seam{drives};
  GivenNames given_names;
  GivenNameLookup known{seam, given_names};
  DosDriveView view{seam, &known};
};

// If the host cannot report its working folder, an empty path is passed on; no mount holds it, so
// the program starts at a root.
DosFileSystem::DosFileSystem(DosDrives drives)
    : DosFileSystem(
          std::move(drives),
          [] {
            std::error_code error;
            fs::path here = fs::current_path(error);
            return error ? fs::path() : here;
          }(),
          true) {}

// A move passes on the pointer alone, so the references inside Parts stay valid. The object moved
// from has no Parts left and may only be assigned to or destroyed.
DosFileSystem::DosFileSystem(DosFileSystem&&) noexcept = default;
DosFileSystem& DosFileSystem::operator=(DosFileSystem&&) noexcept = default;
DosFileSystem::~DosFileSystem() = default;

const DosDrives& DosFileSystem::drives() const {
  return parts_->drives;
}

const HostDirectories& DosFileSystem::seam() const {
  return parts_->seam;
}

const DosDriveView& DosFileSystem::view() const {
  return parts_->view;
}

DosDriveView& DosFileSystem::view() {
  return parts_->view;
}

void DosFileSystem::SelectDrive(uint8_t drive) {
  parts_->view.SelectDrive(drive);
}

uint16_t DosFileSystem::ChangeDirectory(const Bytes& path) {
  return parts_->view.ChangeDirectory(path);
}

std::string DosFileSystem::GivenNamesText() const {
  return parts_->given_names.Text();
}

void DosFileSystem::TakeGivenNames(std::string_view text) {
  parts_->given_names.Take(text);
}

DosFileSystem::DosFileSystem(DosDrives drives_in, const fs::path& working_directory, bool canonical)
    : parts_(std::make_unique<Parts>(std::move(drives_in))) {
  const DosDrives& drives = parts_->drives;
  DosDriveView& view = parts_->view;
  // A folder in a drive mounted by name is taken as it is written: inside such a drive no link
  // is followed, and the host's own working folder is canonical already.
  fs::path here = working_directory.lexically_normal();
  const std::optional<uint8_t> named = drives.Holding(here);
  // Links are resolved for a relative path, and for an absolute one that is neither reported by
  // the host itself nor inside a drive mounted by name. For example, a folder given by the caller
  // under the default C: is resolved, while one under a named D: keeps its spelling.
  if (!here.is_absolute() || ((!named || !drives.MountedByName(*named)) && !canonical)) {
    std::error_code error;
    here = fs::weakly_canonical(working_directory, error);
    if (error) here = working_directory.lexically_normal();
  }

  // Asked again because resolving links may have moved the folder to another drive, or off the
  // mounts altogether.
  if (const std::optional<uint8_t> best = drives.Holding(here)) {
    view.SelectDrive(*best);
    std::vector<std::string> parts;
    for (const fs::path& part : here.lexically_relative(*drives.Root(*best))) {
      // A folder equal to the root gives the relative path ".", which leaves the list empty and so
      // means the root directory.
      if (part == "." || part.empty()) continue;
      parts.push_back(part.native());
    }
    view.SetCurrentParts(*best, std::move(parts));
    return;
  }
  // No mount holds the folder. With C: mounted the view's own starting drive is kept; otherwise
  // the lowest mounted letter is selected.
  if (drives.Root(2) == nullptr) {
    for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
      if (drives.Root(drive) != nullptr) {
        view.SelectDrive(drive);
        break;
      }
    }
  }
}

// The drive is checked first because SelectDrive here does not refuse an unmounted letter, so the
// current one may have no root.
DosResult<fs::path> DosFileSystem::CurrentHostDirectory() const {
  const DosDriveView& view = parts_->view;
  const DosDrives& drives = parts_->drives;
  const HostDirectories& seam = parts_->seam;
  const uint8_t drive = view.current_drive();
  if (drives.Root(drive) == nullptr) return {{}, dos_error::kInvalidDrive};
  return {seam.HostPathOf(drive, view.CurrentParts(drive)), dos_error::kNone};
}

DosResult<ResolvedDosPath> DosFileSystem::Resolve(const Bytes& path, LastPart last) const {
  const HostDirectories& seam = parts_->seam;
  auto parts = parts_->view.Resolve(path, last);
  if (!parts.ok()) return {{}, parts.error};
  ResolvedDosPath resolved;
  resolved.drive = parts.value.drive;
  // The host path has to be built before the next line moves host_parts away.
  resolved.host = seam.HostPathOf(parts.value.drive, parts.value.host_parts);
  resolved.host_parts = std::move(parts.value.host_parts);
  resolved.exists = parts.value.exists;
  resolved.missing_name = std::move(parts.value.missing_name);
  return {std::move(resolved), dos_error::kNone};
}

std::optional<struct stat> DosFileSystem::StatOfFile(const Bytes& path) const {
  const auto resolved = Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) return std::nullopt;
  // O_PATH opens the entry without reading it, so no read permission is needed and a FIFO cannot
  // block. The type is then taken from the descriptor, which stays on the same entry even if the
  // name is replaced meanwhile.
  const UniqueFd file(seam().OpenInDrive(resolved.value.drive, resolved.value.host_parts,
                                         O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return info;
}

int DosFileSystem::OpenCurrentHostDirectory() const {
  const uint8_t drive = parts_->view.current_drive();
  return parts_->seam.OpenInDrive(drive, parts_->view.CurrentParts(drive),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The host path is made absolute and must exist, then the drive with the longest root is chosen
// and the rest is turned into DOS names. With D: on "/srv/games", "/srv/games/old" is handled as
// the single part "old" on D:. Failure at any step gives nothing.
std::optional<Bytes> DosFileSystem::DosPathOfHost(const fs::path& host) const {
  const DosDrives& drives = parts_->drives;
  std::error_code error;
  const fs::path absolute = fs::absolute(host, error);
  if (error || !fs::exists(absolute, error)) return std::nullopt;
  const fs::path normal = absolute.lexically_normal();
  const std::optional<uint8_t> best = drives.Holding(normal);
  if (!best) return std::nullopt;
  std::vector<std::string> parts;
  for (const fs::path& part : normal.lexically_relative(*drives.Root(*best))) {
    if (part == "." || part.empty()) continue;
    if (part == "..") return std::nullopt;
    parts.push_back(part.native());
  }
  // Each name reported through the callback is remembered under its folder, so that when the
  // program hands the DOS path back, the lookup can find the same host entry.
  const auto names = DosNamesOfParts(parts_->seam, *best, parts,
                                     [&](std::span<const std::string> folder, const Bytes& dos_name,
                                         const std::string& host_name) {
                                       parts_->known.Remember(*best, folder, dos_name, host_name);
                                     });
  if (!names.ok()) return std::nullopt;
  return DosPathText(*best, names.value);
}

}  // namespace dkl
