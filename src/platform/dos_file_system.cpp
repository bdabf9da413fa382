/*
 * Serves a program's drives straight from host directories: DOS paths become host parts through
 * ResolveDosPath, then host paths under the drive's mount. ResolveParts does that work, and
 * Resolve adds the host path for ChangeDirectory and FindFirst. FindFirst filters a whole listing
 * into a HostSearch owned by the record, and FindNext only walks it. DOS names given to the
 * program are recorded in given_names_, which later resolutions consult through GivenNameLookup,
 * so an alias handed out earlier can still be looked up.
 */
#include "platform/dos_file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "platform/cp437.h"
#include "platform/dos_names.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

// A search's snapshot and how far it has come.
struct HostSearch : SearchCursor {
  // Only entries that passed the mask and the pattern, in the order they are reported.
  std::vector<DosDirectoryEntry> entries;
  // Index of the entry FindNext reports next; it equals entries.size() once the search has run
  // out.
  std::size_t next = 0;
  std::optional<uint64_t> root_device;  // of the drive's root, when it could be taken
};

// "." and ".." are left out of the device comparison because FindFirst makes them up without
// taking a device for them. Without a root device no entry is marked.
void FillRecord(const HostSearch& search, const DosDirectoryEntry& entry, SearchRecord& record) {
  record.name = entry.name;
  record.attributes = entry.attributes;
  record.size = entry.size;
  record.other_file_system = (entry.attributes & attribute::kDirectory) != 0 && entry.name != "." &&
                             entry.name != ".." && search.root_device &&
                             entry.device != *search.root_device;
}

// The drive whose root holds `path` (both normal and absolute): the longest root, the lowest
// letter on a tie; nothing when no mount holds it.
std::optional<uint8_t> DriveHolding(const DosDrives& drives, const fs::path& path) {
  // Paths are compared by whole elements, so a root /srv/game does not hold /srv/games. With C: on
  // /srv and D: on /srv/games, the path /srv/games/old lies in both; D: wins with three elements
  // ("/", "srv", "games") against two.
  std::optional<uint8_t> best;
  std::size_t best_length = 0;
  for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
    const fs::path* root = drives.Root(drive);
    if (root == nullptr) continue;
    const auto [root_end, path_end] =
        std::mismatch(root->begin(), root->end(), path.begin(), path.end());
    // A root ends with an empty element when it has a trailing slash ("/").
    const bool inside =
        root_end == root->end() || (std::next(root_end) == root->end() && root_end->empty());
    const auto length = static_cast<std::size_t>(std::distance(root->begin(), root->end()));
    // The strict comparison keeps the earlier drive on equal lengths, which is the lower letter as
    // the loop rises.
    if (inside && (!best || length > best_length)) {
      best = drive;
      best_length = length;
    }
  }
  return best;
}

}  // namespace

// The names given before, as the resolution asks for them by drive and host parts.
class DosFileSystem::GivenNameLookup : public KnownNames {
 public:
  // Keeps only a reference to the file system, so it is made on the stack for one call and must
  // not outlive it. Its const methods can still record names because given_names_ is mutable.
  explicit GivenNameLookup(const DosFileSystem& file_system) : file_system_(file_system) {}

  std::optional<std::string> Known(uint8_t drive, std::span<const std::string> folder,
                                   const Bytes& part) const override {
    return file_system_.given_names_.Remembered(HostFolder(drive, folder), part);
  }
  void NoteResolved(uint8_t drive, std::span<const std::string> folder, const Bytes& part,
                    const std::string& host_name) const override {
    file_system_.given_names_.NoteRecent(HostFolder(drive, folder), part, host_name);
  }

 private:
  // Names are filed under the folder's host path, not under a drive letter and directory, so they
  // do not depend on which directory is current.
  fs::path HostFolder(uint8_t drive, std::span<const std::string> folder) const {
    return file_system_.Seam().HostPathOf(drive, folder);
  }

  const DosFileSystem& file_system_;
};

DosFileSystem::DosFileSystem(DosDrives drives)
    : DosFileSystem(std::move(drives), [] {
        // When the host cannot tell its working directory, the empty path lies under no root and
        // the other constructor falls back to a mounted drive's root.
        std::error_code error;
        fs::path here = fs::current_path(error);
        return error ? fs::path() : here;
      }()) {}

DosFileSystem::DosFileSystem(DosDrives drives, const fs::path& working_directory)
    : drives_(std::move(drives)) {
  std::error_code error;
  // Links in the working directory are resolved before it is compared with the roots; if that
  // fails, the path is only tidied as text.
  fs::path here = fs::weakly_canonical(working_directory, error);
  if (error) here = working_directory.lexically_normal();

  if (const std::optional<uint8_t> best = DriveHolding(drives_, here)) {
    current_drive_ = *best;
    std::vector<std::string> parts;
    for (const fs::path& part : here.lexically_relative(*drives_.Root(*best))) {
      // The relative path is "." when the working directory is the root itself, which must give no
      // parts. With the root /srv/games, /srv/games/old/maps gives "old" and "maps".
      if (part == "." || part.empty()) continue;
      parts.push_back(part.native());
    }
    current_directories_[*best] = std::move(parts);
    return;
  }
  // With nothing mounted the drive stays 2, and CurrentDirectory then answers kInvalidDrive.
  current_drive_ = 2;
  if (drives_.Root(2) == nullptr) {
    for (uint8_t drive = 0; drive < kDriveCount; ++drive) {
      if (drives_.Root(drive) != nullptr) {
        current_drive_ = drive;
        break;
      }
    }
  }
}

void DosFileSystem::SelectDrive(uint8_t drive) {
  if (drives_.Root(drive) != nullptr) current_drive_ = drive;
}

DosResult<Bytes> DosFileSystem::CurrentDirectory(uint8_t drive) const {
  if (drives_.Root(drive) == nullptr) return {{}, dos_error::kInvalidDrive};
  return CurrentDirectoryText(
      Seam(), drive, current_directories_[drive],
      [&](std::span<const std::string> folder, const Bytes& dos_name,
          const std::string& host_name) { RememberName(drive, folder, dos_name, host_name); });
}

// A missing last part comes back as file not found and is turned into path not found, the answer
// for a directory call. The old directory stays current unless the new one passes both checks.
uint16_t DosFileSystem::ChangeDirectory(const Bytes& path) {
  if (path.empty()) return dos_error::kPathNotFound;
  const auto resolved = Resolve(path, LastPart::kMustExist);
  if (!resolved.ok()) {
    return resolved.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : resolved.error;
  }
  if (!IsHostDirectory(resolved.value.host)) return dos_error::kPathNotFound;
  current_directories_[resolved.value.drive] = resolved.value.host_parts;
  return dos_error::kNone;
}

// Joins the stored names without asking the host, so a directory removed since it was entered
// still yields its path.
DosResult<fs::path> DosFileSystem::CurrentHostDirectory() const {
  const fs::path* root = drives_.Root(current_drive_);
  if (root == nullptr) return {{}, dos_error::kInvalidDrive};
  fs::path host = *root;
  for (const std::string& part : current_directories_[current_drive_]) host /= part;
  return {host, dos_error::kNone};
}

DosResult<ResolvedPath> DosFileSystem::ResolveParts(const Bytes& path, LastPart last) const {
  const GivenNameLookup known(*this);
  return ResolveDosPath(
      Seam(), path, current_drive_, [this](uint8_t drive) { return current_directories_[drive]; },
      last, &known);
}

DosResult<ResolvedDosPath> DosFileSystem::Resolve(const Bytes& path, LastPart last) const {
  auto parts = ResolveParts(path, last);
  if (!parts.ok()) return {{}, parts.error};
  ResolvedDosPath resolved;
  resolved.drive = parts.value.drive;
  // Built before the next line moves host_parts away.
  resolved.host = Seam().HostPathOf(parts.value.drive, parts.value.host_parts);
  resolved.host_parts = std::move(parts.value.host_parts);
  resolved.exists = parts.value.exists;
  resolved.missing_name = std::move(parts.value.missing_name);
  return {std::move(resolved), dos_error::kNone};
}

DosResult<Bytes> DosFileSystem::TrueName(const Bytes& path) const {
  const auto resolved = ResolveParts(path, LastPart::kMustExist);
  if (!resolved.ok()) return {{}, resolved.error};
  const uint8_t drive = resolved.value.drive;
  const GivenNameLookup known(*this);
  const auto names = DosNamesOfParts(Seam(), drive, resolved.value.host_parts,
                                     [&](std::span<const std::string> folder, const Bytes& dos_name,
                                         const std::string& host_name) {
                                       RememberName(drive, folder, dos_name, host_name);
                                       // Only a DOS name that differs from the host name is noted
                                       // for children; one that is the same needs no translation.
                                       if (dos_name != host_name)
                                         known.NoteResolved(drive, folder, dos_name, host_name);
                                     });
  if (!names.ok()) return {{}, names.error};
  return {DosPathText(drive, names.value), dos_error::kNone};
}

std::optional<Bytes> DosFileSystem::DosPathOfHost(const fs::path& host) const {
  std::error_code error;
  const fs::path absolute = fs::absolute(host, error);
  // Existence is checked with links followed, so a link whose target is gone has no DOS path.
  if (error || !fs::exists(absolute, error)) return std::nullopt;
  // Tidied as text, links unresolved: the drive is chosen by how the path is spelled, not by where
  // a link in it leads.
  const fs::path normal = absolute.lexically_normal();
  const std::optional<uint8_t> best = DriveHolding(drives_, normal);
  if (!best) return std::nullopt;
  std::vector<std::string> parts;
  for (const fs::path& part : normal.lexically_relative(*drives_.Root(*best))) {
    if (part == "." || part.empty()) continue;
    // A step upwards would leave the drive's root, and no DOS path can name that place.
    if (part == "..") return std::nullopt;
    parts.push_back(part.native());
  }
  const auto names = DosNamesOfParts(
      Seam(), *best, parts,
      [&](std::span<const std::string> folder, const Bytes& dos_name,
          const std::string& host_name) { RememberName(*best, folder, dos_name, host_name); });
  if (!names.ok()) return std::nullopt;
  return DosPathText(*best, names.value);
}

uint16_t DosFileSystem::FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                                  SearchRecord& record) const {
  // Cleared first so that no failure below leaves an older search for FindNext to continue.
  record.cursor.reset();
  const SearchPattern split = SplitSearchPattern(pattern);
  const std::string_view name_pattern = split.name;
  const auto resolved = Resolve(split.folder, LastPart::kMustExist);
  if (!resolved.ok()) {
    return resolved.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : resolved.error;
  }
  if (!IsHostDirectory(resolved.value.host)) return dos_error::kPathNotFound;
  auto listed = ListDosDirectory(resolved.value.host);
  if (!listed.ok()) return listed.error;

  auto search = std::make_shared<HostSearch>();
  struct stat root_info {};
  // A failed stat does not fail the search; root_device stays empty and no directory is marked as
  // being on another filesystem.
  if (::stat(drives_.Root(resolved.value.drive)->c_str(), &root_info) == 0) {
    search->root_device = static_cast<uint64_t>(root_info.st_dev);
  }
  const auto wanted = [&](const DosDirectoryEntry& entry) {
    return SearchAdmits(attribute_mask, entry.attributes) &&
           MatchesDosPattern(name_pattern, entry.name);
  };
  if (!resolved.value.host_parts.empty()) {
    // Added before the listed entries so they lead, yet tested like them: a mask that does not ask
    // for directories leaves them out.
    for (const char* dots : {".", ".."}) {
      DosDirectoryEntry entry{dots, dots, attribute::kDirectory, 0};
      if (wanted(entry)) search->entries.push_back(std::move(entry));
    }
  }
  for (auto& entry : listed.value) {
    if (!wanted(entry)) continue;
    // Must come before the move below, which empties the entry's names.
    RememberName(resolved.value.drive, resolved.value.host_parts, entry.name, entry.host_name);
    search->entries.push_back(std::move(entry));
  }
  if (search->entries.empty()) return dos_error::kNoMoreFiles;
  // The first match is reported here, so next starts at 1. With three matches, two FindNext calls
  // return entries 1 and 2, and the third call gets kNoMoreFiles.
  FillRecord(*search, search->entries.front(), record);
  search->next = 1;
  record.cursor = std::move(search);
  return dos_error::kNone;
}

uint16_t DosFileSystem::FindNext(SearchRecord& record) {
  // A record with no cursor, or with one from another kind of search, gives null here and ends as
  // an exhausted search does. Copies of a record share the cursor and therefore its position.
  auto* search = dynamic_cast<HostSearch*>(record.cursor.get());
  if (search == nullptr || search->next >= search->entries.size()) return dos_error::kNoMoreFiles;
  FillRecord(*search, search->entries[search->next++], record);
  return dos_error::kNone;
}

void DosFileSystem::RememberName(uint8_t drive, std::span<const std::string> folder,
                                 const Bytes& dos_name, const std::string& host_name) const {
  given_names_.Remember(Seam().HostPathOf(drive, folder), dos_name, host_name);
}

std::string DosFileSystem::GivenNamesText() const {
  return given_names_.Text();
}

void DosFileSystem::TakeGivenNames(std::string_view text) {
  given_names_.Take(text);
}

}  // namespace dkl
