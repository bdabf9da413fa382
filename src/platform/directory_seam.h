// The seam under the DOS file system: a drive's folders and files as their host keeps them,
// named by host names from the drive's root. The host implements it on POSIX directories
// (host_directories.h, with its files in host/host_drive_files.h), the virtual machine on its
// in-memory tree (virtual/virtual_disk.h); the DOS rules above it (dos_resolution.h,
// dos_search.h, dos_drive_view.h, dos_files.h) are written once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_types.h"

namespace dkl {

// What one host name is; a symbolic link is kOther, not what it points at.
enum class EntryKind : uint8_t { kNone, kFile, kDirectory, kOther };

// The names of one folder. A search lists files and folders only, in the host's listing order;
// everything else (links, pipes, devices) has no DOS name but is still named by its host name.
struct FolderNames {
  std::vector<std::string> listed;  // UTF-8, in listing order
  std::vector<Bytes> dos_names;     // of `listed`, by AssignDosNames
  std::vector<std::string> unlisted;
};

// The order keys of "." and "..", which lead a search in every folder but the root; the seam's
// own entries have keys from kFirstEntryOrder up.
inline constexpr uint64_t kDotOrder = 0;
inline constexpr uint64_t kDotDotOrder = 1;
inline constexpr uint64_t kFirstEntryOrder = 2;

// One entry of a folder as a search reports it.
struct SeamEntry {
  std::string host_name;  // UTF-8
  Bytes dos_name;         // by AssignDosNames, over the folder as it is listed now
  uint8_t attributes = 0;
  uint32_t size = 0;  // files: the length, at most 4 GiB - 1
  // Where the entry stands in the listing order, rising; one entry keeps its key for as long
  // as a search may continue after it.
  uint64_t order = kFirstEntryOrder;
  // A folder on another filesystem than its drive's root (something mounted inside the drive).
  bool other_file_system = false;
};

// How a search over the seam goes on after find-first; either way it returns, in order, the
// entries whose keys follow the last one it returned.
enum class SearchView : uint8_t {
  // Over the listing taken at find-first: what is made or removed meanwhile changes nothing.
  // For a host, whose aliases and listing order shift as names come and go.
  kSnapshot,
  // Over the folder as it is at each step, as DOS walks its directory slots: an entry made
  // meanwhile is met (a new key is larger than every old one), a removed one is skipped.
  kLive,
};

class DirectorySeam {
 public:
  virtual ~DirectorySeam() = default;

  // 0 for a drive (0 is A:) that can be used, 15 for one that does not exist, 152 for one that
  // is not ready (its root gone).
  virtual uint16_t DriveState(uint8_t drive) const = 0;
  // The folder's names; 3 when it is missing or not a folder.
  virtual DosResult<FolderNames> ListNames(uint8_t drive,
                                           std::span<const std::string> folder) const = 0;
  // What the last part names, a link not followed; kNone when nothing has that name or an
  // earlier part is no folder, an error when the host cannot tell.
  virtual DosResult<EntryKind> KindOf(uint8_t drive, std::span<const std::string> path) const = 0;
  // Whether the path is a folder, links followed.
  virtual bool IsDirectory(uint8_t drive, std::span<const std::string> path) const = 0;
  // As KindOf, but kNone too when the way to the last part meets a link: what it gives other
  // than kNone is named through folders that their own folders list.
  virtual DosResult<EntryKind> KindOfWithoutLinks(uint8_t drive,
                                                  std::span<const std::string> path) const = 0;

  virtual SearchView search_view() const = 0;
  // The folder's listed entries in listing order with their attributes (never a volume label on
  // a host), sizes and order keys; 3 when the folder is missing, 152 when the drive is not ready.
  virtual DosResult<std::vector<SeamEntry>> ListEntries(
      uint8_t drive, std::span<const std::string> folder) const = 0;
};

// A file the seam opened: DOS's answers for it, its position its own.
class SeamFile {
 public:
  virtual ~SeamFile() = default;
  virtual DosResult<uint32_t> Read(std::span<uint8_t> buffer) = 0;
  // A count below the data's size is a full disk. A write of nothing sets the file's end at
  // the position, before or past the old end (then the file grows by zeros), as DOS does; on a
  // handle that may not write it is refused as any write is.
  virtual DosResult<uint32_t> Write(std::span<const uint8_t> data) = 0;
  // The new position. From the start the offset is unsigned (DOS takes it as CX:DX), so every
  // position up to 4 GiB - 1 can be reached; from the position or the end it is signed, and a
  // place before the start is refused.
  virtual DosResult<uint32_t> Seek(int32_t offset, SeekOrigin origin) = 0;
  virtual DosResult<uint64_t> Size() = 0;  // also past 4 GiB; the position stays
  virtual uint16_t Truncate() = 0;         // at the position
  // How many names the file has; DOS knows no second name for a file.
  virtual DosResult<uint64_t> Links() { return {1, dos_error::kNone}; }
  // The last call; a file destroyed without it is closed all the same.
  virtual uint16_t Close() = 0;
};

// The folders with their files.
class FileSeam : public DirectorySeam {
 public:
  // An existing file; 2 when nothing has that name, 5 for a folder or anything else that is no
  // plain file, or for writing where the host refuses it.
  virtual DosResult<std::unique_ptr<SeamFile>> Open(uint8_t drive,
                                                    std::span<const std::string> path,
                                                    FileAccess access) = 0;
  // A new file in an existing folder, or an existing one cut to nothing, open for reading and
  // writing; read-only, hidden and system of `attributes` are given to it. 5 for a folder, a
  // read-only file or where the host refuses it.
  virtual DosResult<std::unique_ptr<SeamFile>> Create(uint8_t drive,
                                                      std::span<const std::string> path,
                                                      uint8_t attributes) = 0;
  // An existing file opened for reading and writing, or a new empty one with normal attributes
  // when nothing has that name; an existing file is never cut. A host makes it one step, so
  // nothing made meanwhile under that name is emptied.
  virtual DosResult<std::unique_ptr<SeamFile>> OpenOrCreate(uint8_t drive,
                                                            std::span<const std::string> path) {
    auto opened = Open(drive, path, FileAccess::kReadWrite);
    if (opened.error != dos_error::kFileNotFound) return opened;
    return Create(drive, path, 0);
  }
};

}  // namespace dkl
