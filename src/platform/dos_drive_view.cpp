/*
 * Answers a program's directory calls by resolving DOS paths against the current drive and
 * directories held here, then asking the seam about the host parts that result. Resolve is the
 * common step of ChangeDirectory, TrueName and FindFirst. Current directories are stored as host
 * names and turned into DOS names only when asked for; names given out on the way go to known_
 * through Remember.
 */
#include "platform/dos_drive_view.h"

#include <utility>

#include "platform/dos_search.h"

namespace dkl {

// Only error 15 refuses a drive: one that is not ready (152) can still become current. The range
// test comes first, so the seam is not asked about a number past the last drive.
void DosDriveView::SelectDrive(uint8_t drive) {
  if (drive < kDriveCount && seam_.DriveState(drive) != dos_error::kInvalidDrive) {
    current_drive_ = drive;
  }
}

const std::vector<std::string>& DosDriveView::CurrentParts(uint8_t drive) const {
  return current_directories_.at(drive);
}

// Stored as given, with no check that the folder exists; at() throws std::out_of_range for a drive
// number of kDriveCount or more.
void DosDriveView::SetCurrentParts(uint8_t drive, std::vector<std::string> parts) {
  current_directories_.at(drive) = std::move(parts);
}

DosResult<Bytes> DosDriveView::CurrentDirectory(uint8_t drive) const {
  if (drive >= kDriveCount || seam_.DriveState(drive) == dos_error::kInvalidDrive) {
    return {{}, dos_error::kInvalidDrive};
  }
  return CurrentDirectoryText(
      seam_, drive, current_directories_[drive],
      [&](std::span<const std::string> folder, const Bytes& dos_name,
          const std::string& host_name) { Remember(drive, folder, dos_name, host_name); });
}

// The directory is stored only after the last check, so a failed change keeps the old one. With C:
// current, a change to "D:\GAMES" sets element 3 and leaves current_drive_ at 2.
uint16_t DosDriveView::ChangeDirectory(const Bytes& path) {
  if (path.empty()) return dos_error::kPathNotFound;
  auto resolved = Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) {
    return resolved.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : resolved.error;
  }
  if (!seam_.IsDirectory(resolved.value.drive, resolved.value.host_parts)) {
    return dos_error::kPathNotFound;
  }
  current_directories_[resolved.value.drive] = std::move(resolved.value.host_parts);
  return dos_error::kNone;
}

DosResult<ResolvedPath> DosDriveView::Resolve(std::string_view path, LastPart last) const {
  return ResolveDosPath(
      seam_, path, current_drive_, [this](uint8_t drive) { return current_directories_[drive]; },
      last, known_);
}

DosResult<Bytes> DosDriveView::TrueName(const Bytes& path) const {
  const auto resolved = Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) return {{}, resolved.error};
  const uint8_t drive = resolved.value.drive;
  const auto names = DosNamesOfParts(seam_, drive, resolved.value.host_parts,
                                     [&](std::span<const std::string> folder, const Bytes& dos_name,
                                         const std::string& host_name) {
                                       Remember(drive, folder, dos_name, host_name);
                                       // Handed to children too, as a name resolved by its alias
                                       // is.
                                       if (known_ != nullptr && dos_name != host_name) {
                                         // A DOS name equal to the host name is not an alias, so
                                         // it is remembered but not noted for handing on.
                                         known_->NoteResolved(drive, folder, dos_name, host_name);
                                       }
                                     });
  if (!names.ok()) return {{}, names.error};
  return {DosPathText(drive, names.value), dos_error::kNone};
}

uint16_t DosDriveView::FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record,
                                 const SearchOffer& offered) const {
  // Dropped before anything can fail, so a FindNext after a failed search cannot go on with the
  // previous one.
  record.cursor.reset();
  const SearchPattern split = SplitSearchPattern(pattern);
  const auto resolved = Resolve(split.folder, LastPart::kMustExist);
  if (!resolved.ok()) {
    return resolved.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : resolved.error;
  }
  const uint8_t drive = resolved.value.drive;
  const std::vector<std::string>& folder = resolved.value.host_parts;
  if (!seam_.IsDirectory(drive, folder)) return dos_error::kPathNotFound;
  return StartDosSearch(
      seam_, drive, folder, split.name, attribute_mask, record,
      [&](const SeamEntry& entry) { Remember(drive, folder, entry.dos_name, entry.host_name); },
      offered);
}

// Static because the record's cursor carries the search; later changes of drive or directory here
// do not redirect it.
uint16_t DosDriveView::FindNext(SearchRecord& record) {
  return ContinueDosSearch(record);
}

void DosDriveView::Remember(uint8_t drive, std::span<const std::string> folder,
                            const Bytes& dos_name, const std::string& host_name) const {
  if (known_ != nullptr) known_->Remember(drive, folder, dos_name, host_name);
}

}  // namespace dkl
