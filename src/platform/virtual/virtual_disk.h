// The in-memory disk of the virtual machine: drives, directory trees in creation order, DOS path
// resolution and the DOS search rules (8.3 wildcards, attribute masks).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos_path.h"
#include "platform/machine.h"
#include "platform/virtual/virtual_machine.h"

namespace dkl {

struct DiskEntry {
  Bytes name;  // as it was created
  uint8_t attributes = 0;
  uint64_t sequence = 0;  // creation order, unique across the disk
  // Files: shared with open handles, so a handle outlives the removal of its entry as on DOS.
  std::shared_ptr<Bytes> contents;
  std::vector<DiskEntry> children;  // directories: in creation order
  bool other_file_system = false;   // directories: something mounted inside the drive

  bool is_directory() const { return (attributes & attribute::kDirectory) != 0; }
};

// A resolved path: the drive and the parts from its root, with '.' and '..' taken out.
struct DiskPath {
  char drive = 'C';
  std::vector<Bytes> parts;

  Bytes Text() const;  // C:\GAMES\X.ZIP, or C:\ for the root
  Bytes Key() const;   // Text() in upper case, for case-blind maps
  Bytes Leaf() const { return parts.empty() ? Bytes() : parts.back(); }
  DiskPath Parent() const;
};

struct VirtualDrive {
  DiskEntry root;
  std::vector<Bytes> current;  // the drive's current directory, parts as stored
  DiskFault fault = DiskFault::kNone;
  std::optional<uint64_t> free_space;  // bytes still writable; none is unlimited
};

// The sequence numbers of the "." and ".." entries of every non-root directory: below all others,
// so searches meet them first.
inline constexpr uint64_t kDotSequence = 0;
inline constexpr uint64_t kDotDotSequence = 1;

class VirtualDisk {
 public:
  VirtualDisk();  // drive C:

  void AddDrive(char letter);
  VirtualDrive* Drive(char letter);
  const VirtualDrive* Drive(char letter) const;
  std::vector<char> DriveLetters() const;

  // Resolves a DOS path: drive letter optional (else `current_drive`), '\' and '/' both separate,
  // relative to the drive's own current directory, '..' never above the root. Error 15 for a drive
  // that does not exist.
  DosResult<DiskPath> Resolve(std::string_view path, char current_drive) const;

  // The entry the path names (the drive's root for no parts), or null.
  DiskEntry* Find(const DiskPath& path);
  const DiskEntry* Find(const DiskPath& path) const;
  // The directory the path names, or null when it is missing or not a directory.
  DiskEntry* FindDirectory(const DiskPath& path);
  const DiskEntry* FindDirectory(const DiskPath& path) const;
  // The path with every part spelled as stored, or nothing when it does not name an entry.
  std::optional<DiskPath> StoredSpelling(const DiskPath& path) const;

  // Adds a new entry at the end of the directory, with the next sequence number.
  DiskEntry& AddEntry(DiskEntry& directory, Bytes name, uint8_t attributes);
  void RemoveEntry(DiskEntry& directory, std::string_view name);

 private:
  std::map<char, VirtualDrive> drives_;
  uint64_t next_sequence_ = kDotDotSequence + 1;
};

bool SameNameIgnoringCase(std::string_view a, std::string_view b);
char UpperLetter(char c);

// The DOS search rule: hidden, system and directory entries only when the mask has their bits,
// other entries always, volume labels only for a mask of exactly the volume bit.
bool SearchAdmits(uint8_t mask, uint8_t attributes);

}  // namespace dkl
