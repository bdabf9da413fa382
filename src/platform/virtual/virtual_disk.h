// The in-memory disk of the virtual machine, the FileSeam its DOS file services stand on: drives
// and directory trees in creation order, with the faults a test gives them. Entries keep host
// names, as the host's do, and are seen under DOS names by the rules of dos_names.h, numbered in
// creation order, the order a search lists them here; a search is live (SearchView::kLive).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory_seam.h"
#include "platform/dos_names.h"
#include "platform/dos_resolution.h"
#include "platform/dos_types.h"
#include "platform/virtual/virtual_options.h"

namespace dkl {

struct DiskEntry {
  std::string name;  // the host name as it was created (UTF-8)
  uint8_t attributes = 0;
  uint64_t sequence = 0;  // creation order, unique across the disk
  // Files: shared with open handles, so a handle outlives the removal of its entry as on DOS.
  std::shared_ptr<Bytes> contents;
  std::vector<DiskEntry> children;  // directories: in creation order
  bool other_file_system = false;   // directories: something mounted inside the drive

  bool is_directory() const { return (attributes & attribute::kDirectory) != 0; }
};

// A resolved path: the drive and the parts from its root, with '.' and '..' taken out, each part
// the host name of the entry it names. The first part that names nothing, and every part after
// it, keep their spelling (in UTF-8).
struct DiskPath {
  char drive = 'C';
  std::vector<std::string> parts;
  Bytes written_leaf;  // the last part as written, the name a create gives a new entry

  Bytes Text() const;  // C:\GAMES\X.ZIP, or C:\ for the root, in host names
  Bytes Key() const;   // Text() in upper case, for case-blind maps
  std::string Leaf() const { return parts.empty() ? std::string() : parts.back(); }
  DiskPath Parent() const;
};

struct VirtualDrive {
  DiskEntry root;
  DiskFault fault = DiskFault::kNone;
  std::optional<uint64_t> free_space;  // bytes still writable; none is unlimited
};

class VirtualDisk : public FileSeam {
 public:
  VirtualDisk();  // drive C:

  void AddDrive(char letter);
  VirtualDrive* Drive(char letter);
  const VirtualDrive* Drive(char letter) const;

  // A path as a test's set-up writes it (drive letter optional, else `current_drive`, each
  // drive's current directory by `current`): each part as FindPart finds it, by its exact host
  // name (UTF-8) or its code page 437 form; a part that names nothing, and every part after it,
  // keep their spelling, so that set-up can make them. Error 15 for a drive that does not exist.
  // The program's paths go by ResolveDosPath instead.
  DosResult<DiskPath> ResolveSetUpPath(std::string_view path, char current_drive,
                                       const CurrentDirectoryOf& current) const;

  // The DOS names of a directory's entries, in creation order.
  std::vector<Bytes> DosNamesOf(const DiskEntry& directory) const;

  // The seam: drives by number (0 is A:), parts by host name; a drive given kNotReady is not
  // ready, one given kWriteProtected refuses every create and open for writing (150), and an
  // open error set for a path is what opening or creating it gives.
  uint16_t DriveState(uint8_t drive) const override;
  DosResult<FolderNames> ListNames(uint8_t drive,
                                   std::span<const std::string> folder) const override;
  DosResult<EntryKind> KindOf(uint8_t drive, std::span<const std::string> path) const override;
  bool IsDirectory(uint8_t drive, std::span<const std::string> path) const override;
  // It holds no links.
  DosResult<EntryKind> KindOfWithoutLinks(uint8_t drive,
                                          std::span<const std::string> path) const override {
    return KindOf(drive, path);
  }
  SearchView search_view() const override { return SearchView::kLive; }
  DosResult<std::vector<SeamEntry>> ListEntries(uint8_t drive,
                                                std::span<const std::string> folder) const override;
  DosResult<std::unique_ptr<SeamFile>> Open(uint8_t drive, std::span<const std::string> path,
                                            FileAccess access) override;
  // A new entry goes at the end of its folder; an existing file keeps its place.
  DosResult<std::unique_ptr<SeamFile>> Create(uint8_t drive, std::span<const std::string> path,
                                              uint8_t attributes) override;

  DiskFault FaultOf(char drive) const;
  // What opening or creating the path gives from now on; 0 takes the error away.
  void SetOpenError(const DiskPath& path, uint16_t error);
  // A file's length: its stored bytes, or more for a sparse one (SetLength).
  uint64_t LengthOf(const std::shared_ptr<Bytes>& contents) const;
  // A new end for the file: stored bytes past it go, a hole before it stays unstored.
  void SetLength(const std::shared_ptr<Bytes>& contents, uint64_t length);

  // The entry the path names (the drive's root for no parts), or null.
  DiskEntry* Find(const DiskPath& path);
  const DiskEntry* Find(const DiskPath& path) const;
  // The directory the path names, or null when it is missing or not a directory.
  DiskEntry* FindDirectory(const DiskPath& path);
  const DiskEntry* FindDirectory(const DiskPath& path) const;
  // Adds a new entry at the end of the directory, with the next sequence number.
  DiskEntry& AddEntry(DiskEntry& directory, Bytes name, uint8_t attributes);
  void RemoveEntry(DiskEntry& directory, std::string_view host_name);

 private:
  // The path an open or a create names, and what refuses it before it is looked at: the error
  // set for that path, else the drive's state.
  DosResult<DiskPath> PathToOpen(uint8_t drive, std::span<const std::string> path) const;

  std::map<char, VirtualDrive> drives_;
  uint64_t next_sequence_ = kFirstEntryOrder;
  std::map<Bytes, uint16_t> open_errors_;  // by DiskPath::Key
  // Files longer than their stored bytes; held here, so no other file can take a removed one's
  // place.
  std::map<std::shared_ptr<Bytes>, uint64_t> sparse_lengths_;
};

}  // namespace dkl
