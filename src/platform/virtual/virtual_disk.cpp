#include "platform/virtual/virtual_disk.h"

#include <algorithm>
#include <utility>

namespace dkl {

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

const DiskEntry* FindChild(const DiskEntry& directory, std::string_view name) {
  for (const DiskEntry& child : directory.children) {
    if (SameNameIgnoringCase(child.name, name)) return &child;
  }
  return nullptr;
}

}  // namespace

char UpperLetter(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperLetter(x) == UpperLetter(y);
         });
}

bool SearchAdmits(uint8_t mask, uint8_t attributes) {
  if (mask == attribute::kVolumeLabel) return (attributes & attribute::kVolumeLabel) != 0;
  if ((attributes & attribute::kVolumeLabel) != 0) return false;
  constexpr uint8_t kAskedFor = attribute::kHidden | attribute::kSystem | attribute::kDirectory;
  return (attributes & kAskedFor & ~mask) == 0;
}

Bytes DiskPath::Text() const {
  Bytes text{drive, ':'};
  if (parts.empty()) return text + '\\';
  for (const Bytes& part : parts) {
    text += '\\';
    text += part;
  }
  return text;
}

Bytes DiskPath::Key() const {
  Bytes key = Text();
  std::transform(key.begin(), key.end(), key.begin(), UpperLetter);
  return key;
}

DiskPath DiskPath::Parent() const {
  DiskPath parent = *this;
  if (!parent.parts.empty()) parent.parts.pop_back();
  return parent;
}

VirtualDisk::VirtualDisk() {
  AddDrive('C');
}

void VirtualDisk::AddDrive(char letter) {
  const char upper = UpperLetter(letter);
  if (drives_.contains(upper)) return;
  VirtualDrive& drive = drives_[upper];
  drive.root.attributes = attribute::kDirectory;
}

VirtualDrive* VirtualDisk::Drive(char letter) {
  const auto found = drives_.find(UpperLetter(letter));
  return found == drives_.end() ? nullptr : &found->second;
}

const VirtualDrive* VirtualDisk::Drive(char letter) const {
  const auto found = drives_.find(UpperLetter(letter));
  return found == drives_.end() ? nullptr : &found->second;
}

std::vector<char> VirtualDisk::DriveLetters() const {
  std::vector<char> letters;
  for (const auto& [letter, drive] : drives_) letters.push_back(letter);
  return letters;
}

DosResult<DiskPath> VirtualDisk::Resolve(std::string_view path, char current_drive) const {
  DiskPath resolved;
  resolved.drive = UpperLetter(current_drive);
  if (path.size() >= 2 && path[1] == ':') {
    resolved.drive = UpperLetter(path[0]);
    path.remove_prefix(2);
  }
  const VirtualDrive* drive = Drive(resolved.drive);
  if (drive == nullptr) return {{}, dos_error::kInvalidDrive};
  if (path.empty() || !IsSeparator(path.front())) resolved.parts = drive->current;
  while (!path.empty()) {
    const auto end = std::find_if(path.begin(), path.end(), IsSeparator);
    const std::string_view part(path.begin(), end);
    path.remove_prefix(part.size() + (end == path.end() ? 0 : 1));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!resolved.parts.empty()) resolved.parts.pop_back();
      continue;
    }
    resolved.parts.emplace_back(part);
  }
  return {std::move(resolved), dos_error::kNone};
}

const DiskEntry* VirtualDisk::Find(const DiskPath& path) const {
  const VirtualDrive* drive = Drive(path.drive);
  if (drive == nullptr) return nullptr;
  const DiskEntry* entry = &drive->root;
  for (const Bytes& part : path.parts) {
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

std::optional<DiskPath> VirtualDisk::StoredSpelling(const DiskPath& path) const {
  const VirtualDrive* drive = Drive(path.drive);
  if (drive == nullptr) return std::nullopt;
  DiskPath spelled;
  spelled.drive = path.drive;
  const DiskEntry* entry = &drive->root;
  for (const Bytes& part : path.parts) {
    if (!entry->is_directory()) return std::nullopt;
    entry = FindChild(*entry, part);
    if (entry == nullptr) return std::nullopt;
    spelled.parts.push_back(entry->name);
  }
  return spelled;
}

DiskEntry& VirtualDisk::AddEntry(DiskEntry& directory, Bytes name, uint8_t attributes) {
  DiskEntry& entry = directory.children.emplace_back();
  entry.name = std::move(name);
  entry.attributes = attributes;
  entry.sequence = next_sequence_++;
  if (!entry.is_directory()) entry.contents = std::make_shared<Bytes>();
  return entry;
}

void VirtualDisk::RemoveEntry(DiskEntry& directory, std::string_view name) {
  std::erase_if(directory.children,
                [&](const DiskEntry& child) { return SameNameIgnoringCase(child.name, name); });
}

}  // namespace dkl
