#include "platform/virtual/virtual_disk.h"

#include <algorithm>
#include <utility>

#include "platform/cp437.h"
#include "platform/dos_resolution.h"

namespace dkl {

namespace {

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

Bytes DiskPath::Text() const {
  Bytes text{drive, ':'};
  if (parts.empty()) return text + '\\';
  for (const std::string& part : parts) {
    text += '\\';
    text += part;
  }
  return text;
}

Bytes DiskPath::Key() const {
  return DosUpper(Text());
}

DiskPath DiskPath::Parent() const {
  DiskPath parent = *this;
  if (!parent.parts.empty()) parent.parts.pop_back();
  parent.written_leaf.clear();
  return parent;
}

VirtualDisk::VirtualDisk() {
  AddDrive('C');
}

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

std::vector<char> VirtualDisk::DriveLetters() const {
  std::vector<char> letters;
  for (const auto& [letter, drive] : drives_) letters.push_back(letter);
  return letters;
}

std::vector<Bytes> VirtualDisk::DosNamesOf(const DiskEntry& directory) const {
  return AssignDosNames(HostNamesOf(directory));
}

DosResult<Bytes> VirtualDisk::CurrentDosDirectory(char letter) const {
  const VirtualDrive* drive = Drive(letter);
  if (drive == nullptr) return {{}, dos_error::kInvalidDrive};
  return CurrentDirectoryText(*this, static_cast<uint8_t>(DosUpper(letter) - 'A'), drive->current);
}

DosResult<DiskPath> VirtualDisk::ResolveSetUpPath(std::string_view path, char current_drive) const {
  const DosPathParts split = SplitDosPath(path);
  DiskPath resolved;
  resolved.drive = DosUpper(split.drive.value_or(current_drive));
  const VirtualDrive* drive = Drive(resolved.drive);
  if (drive == nullptr) return {{}, dos_error::kInvalidDrive};
  if (!split.from_root) resolved.parts = drive->current;
  for (const std::string_view part : split.parts) {
    resolved.written_leaf.clear();
    if (part == ".") continue;
    if (part == "..") {
      if (!resolved.parts.empty()) resolved.parts.pop_back();
      continue;
    }
    resolved.written_leaf = Bytes(part);
    const DiskEntry* directory = FindDirectory(resolved);
    std::optional<std::size_t> found;
    if (directory != nullptr) {
      const std::vector<std::string> host_names = HostNamesOf(*directory);
      const auto exact = std::find(host_names.begin(), host_names.end(), part);
      if (exact != host_names.end()) {
        found = static_cast<std::size_t>(exact - host_names.begin());
      } else {
        found =
            FindNamePart(host_names, AssignDosNames(host_names), Utf8ToCp437Replacing(part, '_'));
      }
    }
    resolved.parts.push_back(found ? directory->children[*found].name : std::string(part));
  }
  return {std::move(resolved), dos_error::kNone};
}

uint16_t VirtualDisk::DriveState(uint8_t drive) const {
  const VirtualDrive* found = drive < 26 ? Drive(static_cast<char>('A' + drive)) : nullptr;
  if (found == nullptr) return dos_error::kInvalidDrive;
  return found->fault == DiskFault::kNotReady ? dos_error::kDriveNotReady : dos_error::kNone;
}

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
    if (!entry->is_directory()) return nullptr;
    entry = FindChild(*entry, part);
    if (entry == nullptr) return nullptr;
  }
  return entry;
}

DiskEntry* VirtualDisk::Find(const DiskPath& path) {
  return const_cast<DiskEntry*>(std::as_const(*this).Find(path));
}

const DiskEntry* VirtualDisk::FindDirectory(const DiskPath& path) const {
  const DiskEntry* entry = Find(path);
  return (entry != nullptr && entry->is_directory()) ? entry : nullptr;
}

DiskEntry* VirtualDisk::FindDirectory(const DiskPath& path) {
  return const_cast<DiskEntry*>(std::as_const(*this).FindDirectory(path));
}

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

}  // namespace dkl
