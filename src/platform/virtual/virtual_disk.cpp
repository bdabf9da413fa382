/*
 * Keeps an in-memory tree of drives, directories and files, and answers lookups, listings, opens
 * and creates with DOS error codes. ResolveSetUpPath turns a DOS path into a DiskPath of stored
 * names, which Find then walks from the drive's root. Open and Create first pass PathToOpen, where
 * injected errors and drive faults are applied, then hand the entry's shared contents to a
 * VirtualFile. Lengths beyond the bytes really held live in sparse_lengths_, keyed by those
 * contents, so file sizes must be asked through LengthOf.
 */
#include "platform/virtual/virtual_disk.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/cp437.h"
#include "platform/virtual/virtual_file.h"

namespace dkl {

namespace {

// The comparison is exact, letter case included; callers need the stored spelling, which
// ResolveSetUpPath looks up through FindPart.
const DiskEntry* FindChild(const DiskEntry& directory, std::string_view host_name) {
  for (const DiskEntry& child : directory.children) {
    if (child.name == host_name) return &child;
  }
  return nullptr;
}

std::vector<std::string> HostNamesOf(const DiskEntry& directory) {
  std::vector<std::string> names;
  names.reserve(directory.children.size());
  for (const DiskEntry& child : directory.children) names.push_back(child.name);
  return names;
}

}  // namespace

// Parts A and B on drive C give C:\A\B. The root keeps its backslash as C:\, since a bare C: would
// mean the drive's current directory.
Bytes DiskPath::Text() const {
  Bytes text{drive, ':'};
  if (parts.empty()) return text + '\\';
  for (const std::string& part : parts) {
    text += '\\';
    text += part;
  }
  return text;
}

// Upper case makes an error set for one spelling of a path apply to its other spellings in
// PathToOpen.
Bytes DiskPath::Key() const {
  return DosUpper(Text());
}

// The parent of a root is the root itself, so opening a root gets past the parent check and is
// refused later for having no contents.
DiskPath DiskPath::Parent() const {
  DiskPath parent = *this;
  if (!parent.parts.empty()) parent.parts.pop_back();
  parent.written_leaf.clear();
  return parent;
}

VirtualDisk::VirtualDisk() {
  AddDrive('C');
}

// Adding a drive that is already there changes nothing and keeps its files. The root needs the
// directory attribute, or FindDirectory would reject every path on the drive.
void VirtualDisk::AddDrive(char letter) {
  const char upper = DosUpper(letter);
  if (drives_.contains(upper)) return;
  VirtualDrive& drive = drives_[upper];
  drive.root.attributes = attribute::kDirectory;
}

VirtualDrive* VirtualDisk::Drive(char letter) {
  const auto found = drives_.find(DosUpper(letter));
  return found == drives_.end() ? nullptr : &found->second;
}

const VirtualDrive* VirtualDisk::Drive(char letter) const {
  const auto found = drives_.find(DosUpper(letter));
  return found == drives_.end() ? nullptr : &found->second;
}

std::vector<Bytes> VirtualDisk::DosNamesOf(const DiskEntry& directory) const {
  return AssignDosNames(HostNamesOf(directory));
}

// Only a missing drive is an error here. A part that matches no entry is kept as written, so the
// result can name a file still to be created.
DosResult<DiskPath> VirtualDisk::ResolveSetUpPath(std::string_view path, char current_drive,
                                                  const CurrentDirectoryOf& current) const {
  const DosPathParts split = SplitDosPath(path);
  DiskPath resolved;
  resolved.drive = DosUpper(split.drive.value_or(current_drive));
  const VirtualDrive* drive = Drive(resolved.drive);
  if (drive == nullptr) return {{}, dos_error::kInvalidDrive};
  if (!split.from_root) resolved.parts = current(static_cast<uint8_t>(resolved.drive - 'A'));
  for (const std::string_view part : split.parts) {
    // Cleared for every part so that only a name in last place survives: after A\.. the written
    // leaf is empty.
    resolved.written_leaf.clear();
    if (part == ".") continue;
    if (part == "..") {
      // At the root, .. stays at the root.
      if (!resolved.parts.empty()) resolved.parts.pop_back();
      continue;
    }
    resolved.written_leaf = Bytes(part);
    const std::string exact(part);
    const PartFound found = FindPart(*this, static_cast<uint8_t>(resolved.drive - 'A'),
                                     resolved.parts, exact, Utf8ToCp437Replacing(part, '_'));
    resolved.parts.push_back(found.host_name.value_or(exact));
  }
  return {std::move(resolved), dos_error::kNone};
}

// Drives count from 0 for A, and the range check comes before the number is made a letter. Write
// protection is not reported here because reading still works; Open and Create test it themselves.
uint16_t VirtualDisk::DriveState(uint8_t drive) const {
  const VirtualDrive* found = drive < 26 ? Drive(static_cast<char>('A' + drive)) : nullptr;
  if (found == nullptr) return dos_error::kInvalidDrive;
  return found->fault == DiskFault::kNotReady ? dos_error::kDriveNotReady : dos_error::kNone;
}

// The two lists run in parallel: dos_names is assigned from listed as a whole. The drive's fault
// is not consulted here, unlike in ListEntries.
DosResult<FolderNames> VirtualDisk::ListNames(uint8_t drive,
                                              std::span<const std::string> folder) const {
  const DiskEntry* directory =
      FindDirectory({static_cast<char>('A' + drive), {folder.begin(), folder.end()}, {}});
  if (directory == nullptr) return {{}, dos_error::kPathNotFound};
  FolderNames names;
  names.listed = HostNamesOf(*directory);
  names.dos_names = AssignDosNames(names.listed);
  return {std::move(names), dos_error::kNone};
}

DosResult<EntryKind> VirtualDisk::KindOf(uint8_t drive, std::span<const std::string> path) const {
  const DiskEntry* entry = Find({static_cast<char>('A' + drive), {path.begin(), path.end()}, {}});
  // A missing entry is an answer, kNone, and not an error.
  if (entry == nullptr) return {EntryKind::kNone, dos_error::kNone};
  return {entry->is_directory() ? EntryKind::kDirectory : EntryKind::kFile, dos_error::kNone};
}

bool VirtualDisk::IsDirectory(uint8_t drive, std::span<const std::string> path) const {
  return FindDirectory({static_cast<char>('A' + drive), {path.begin(), path.end()}, {}}) != nullptr;
}

const DiskEntry* VirtualDisk::Find(const DiskPath& path) const {
  const VirtualDrive* drive = Drive(path.drive);
  if (drive == nullptr) return nullptr;
  const DiskEntry* entry = &drive->root;
  for (const std::string& part : path.parts) {
    // A path that leads through a file, such as one naming something below README.TXT, finds
    // nothing.
    if (!entry->is_directory()) return nullptr;
    entry = FindChild(*entry, part);
    if (entry == nullptr) return nullptr;
  }
  return entry;
}

DiskEntry* VirtualDisk::Find(const DiskPath& path) {
  // as_const selects the const overload; without it this function would call itself without end.
  // Casting const away is valid because the disk itself is not const here.
  return const_cast<DiskEntry*>(std::as_const(*this).Find(path));
}

const DiskEntry* VirtualDisk::FindDirectory(const DiskPath& path) const {
  const DiskEntry* entry = Find(path);
  return (entry != nullptr && entry->is_directory()) ? entry : nullptr;
}

DiskEntry* VirtualDisk::FindDirectory(const DiskPath& path) {
  return const_cast<DiskEntry*>(std::as_const(*this).FindDirectory(path));
}

// The directory attribute decides whether contents are made, and Open and Create rely on that to
// refuse directories. Use the returned reference before adding or removing other children of the
// same directory, since that can move entries.
DiskEntry& VirtualDisk::AddEntry(DiskEntry& directory, Bytes name, uint8_t attributes) {
  DiskEntry& entry = directory.children.emplace_back();
  entry.name = std::move(name);
  entry.attributes = attributes;
  entry.sequence = next_sequence_++;
  if (!entry.is_directory()) entry.contents = std::make_shared<Bytes>();
  return entry;
}

void VirtualDisk::RemoveEntry(DiskEntry& directory, std::string_view host_name) {
  std::erase_if(directory.children,
                [&](const DiskEntry& child) { return child.name == host_name; });
}

DosResult<std::vector<SeamEntry>> VirtualDisk::ListEntries(
    uint8_t drive, std::span<const std::string> folder) const {
  if (const uint16_t state = DriveState(drive); state != dos_error::kNone) return {{}, state};
  const DiskEntry* directory =
      FindDirectory({static_cast<char>('A' + drive), {folder.begin(), folder.end()}, {}});
  if (directory == nullptr) return {{}, dos_error::kPathNotFound};
  // DOS names depend on all names of the directory together, so they are assigned once for the
  // whole list and matched to the children by index.
  const std::vector<Bytes> dos_names = DosNamesOf(*directory);
  std::vector<SeamEntry> entries;
  entries.reserve(directory->children.size());
  for (std::size_t i = 0; i < directory->children.size(); ++i) {
    const DiskEntry& child = directory->children[i];
    SeamEntry& entry = entries.emplace_back();
    entry.host_name = child.name;
    entry.dos_name = dos_names[i];
    entry.attributes = child.attributes;
    // A sparse file may be longer than 32 bits can tell; 5,000,000,000 bytes are listed as
    // 4,294,967,295. Entries without contents have size 0.
    entry.size = child.contents
                     ? static_cast<uint32_t>(std::min<uint64_t>(
                           LengthOf(child.contents), std::numeric_limits<uint32_t>::max()))
                     : 0U;
    entry.order = child.sequence;
    entry.other_file_system = child.other_file_system;
  }
  return {std::move(entries), dos_error::kNone};
}

namespace {

constexpr uint8_t kCreatableAttributes =
    attribute::kReadOnly | attribute::kHidden | attribute::kSystem;

}  // namespace

DosResult<DiskPath> VirtualDisk::PathToOpen(uint8_t drive,
                                            std::span<const std::string> path) const {
  DiskPath where{static_cast<char>('A' + drive), {path.begin(), path.end()}, {}};
  const auto injected = open_errors_.find(where.Key());
  // An injected error wins over the drive's own state, so a test can choose the code even on a
  // drive that is not ready.
  const uint16_t refused = injected != open_errors_.end() ? injected->second : DriveState(drive);
  return {std::move(where), refused};
}

DosResult<std::unique_ptr<SeamFile>> VirtualDisk::Open(uint8_t drive,
                                                       std::span<const std::string> path,
                                                       FileAccess access) {
  const auto [where, refused] = PathToOpen(drive, path);
  if (refused != dos_error::kNone) return {nullptr, refused};
  // The order of checks decides the code: a missing folder gives path not found, and only a
  // missing name inside an existing folder gives file not found.
  if (FindDirectory(where.Parent()) == nullptr) return {nullptr, dos_error::kPathNotFound};
  const DiskEntry* entry = Find(where);
  if (entry == nullptr) return {nullptr, dos_error::kFileNotFound};
  if (!entry->contents || (entry->attributes & attribute::kVolumeLabel) != 0) {
    return {nullptr, dos_error::kAccessDenied};
  }
  // Read access skips both checks, so read-only files and write-protected disks can still be read.
  // When both apply to a write, the file's attribute is reported first.
  if (access != FileAccess::kRead) {
    if ((entry->attributes & attribute::kReadOnly) != 0) return {nullptr, dos_error::kAccessDenied};
    if (FaultOf(where.drive) == DiskFault::kWriteProtected) {
      return {nullptr, dos_error::kWriteProtected};
    }
  }
  return {std::make_unique<VirtualFile>(*this, where.drive, entry->contents, access),
          dos_error::kNone};
}

DosResult<std::unique_ptr<SeamFile>> VirtualDisk::Create(uint8_t drive,
                                                         std::span<const std::string> path,
                                                         uint8_t attributes) {
  const auto [where, refused] = PathToOpen(drive, path);
  if (refused != dos_error::kNone) return {nullptr, refused};
  // Creating always writes, so protection is tested before the folder is even looked up.
  if (FaultOf(where.drive) == DiskFault::kWriteProtected) {
    return {nullptr, dos_error::kWriteProtected};
  }
  DiskEntry* directory = FindDirectory(where.Parent());
  if (directory == nullptr) return {nullptr, dos_error::kPathNotFound};
  DiskEntry* entry = Find(where);
  if (entry != nullptr &&
      (!entry->contents ||
       (entry->attributes & (attribute::kReadOnly | attribute::kVolumeLabel)) != 0)) {
    return {nullptr, dos_error::kAccessDenied};
  }
  // Asking for read-only and directory yields read-only and archive: bits outside the creatable
  // set are dropped, and archive is always added.
  const auto created_attributes =
      static_cast<uint8_t>((attributes & kCreatableAttributes) | attribute::kArchive);
  if (entry == nullptr) {
    entry = &AddEntry(*directory, where.Leaf(), created_attributes);
  } else {
    // An existing file keeps its place in the directory and is cut to nothing.
    entry->attributes = created_attributes;
    // The contents are cleared in place, not replaced, so other holders of the same pointer see
    // the file emptied. A recorded sparse length has to go too, or LengthOf would still report the
    // old size.
    entry->contents->clear();
    sparse_lengths_.erase(entry->contents);
  }
  // The new file is writable through this handle even when created read-only; the attribute takes
  // effect at the next Open.
  return {
      std::make_unique<VirtualFile>(*this, where.drive, entry->contents, FileAccess::kReadWrite),
      dos_error::kNone};
}

// A drive that does not exist has no fault here; DriveState is what reports it as invalid.
DiskFault VirtualDisk::FaultOf(char drive) const {
  const VirtualDrive* found = Drive(drive);
  return found == nullptr ? DiskFault::kNone : found->fault;
}

void VirtualDisk::SetOpenError(const DiskPath& path, uint16_t error) {
  // Setting kNone lifts the injected error, and the path opens by the normal rules again.
  if (error == dos_error::kNone) {
    open_errors_.erase(path.Key());
  } else {
    open_errors_[path.Key()] = error;
  }
}

uint64_t VirtualDisk::LengthOf(const std::shared_ptr<Bytes>& contents) const {
  const auto sparse = sparse_lengths_.find(contents);
  return sparse == sparse_lengths_.end() ? contents->size() : sparse->second;
}

// Growing a file does not allocate: 10 bytes set to a length of 5,000,000,000 stay 10 bytes, with
// the length recorded beside them. Setting it to 100 then only changes the record, while setting
// it to 4 shortens the bytes and drops the record. An entry in the map therefore always means a
// length greater than the bytes held at that moment.
void VirtualDisk::SetLength(const std::shared_ptr<Bytes>& contents, uint64_t length) {
  if (length < contents->size()) contents->resize(static_cast<std::size_t>(length));
  if (length > contents->size()) {
    sparse_lengths_[contents] = length;
  } else {
    sparse_lengths_.erase(contents);
  }
}

}  // namespace dkl
