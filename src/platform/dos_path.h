// DOS paths on the host. A drive letter names a host directory (C: is "/" unless DEKLUTR_DRIVE_C
// names another one; DEKLUTR_DRIVE_<L> mounts letter L); both '\' and '/' separate parts; each
// part is found exactly or else case-blind; names are seen in code page 437. The program, the
// command interpreter and the tools all go through here, so a DOS path names the same host file
// in each of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace dkl {

// --- For the outside tools ---

// Resolves a DOS path named on a tool's command line (UTF-8 as the host passes it; drive letter
// optional, either separator, case-blind) against the drives from the environment and the host
// working directory. The last part may not exist (then it keeps its spelling). Errors: 2, 3, 15
// (and 152 when the drive's directory is gone).
DosResult<std::filesystem::path> ResolveToolPath(std::string_view dos_path);

// DOS wildcard matching of one name (no directory), case-blind. Pattern and name are split at
// their last dot into name and extension, and the two halves match separately, as DOS matches
// the blank-padded 8.3 form: '*' takes the rest of its half (what follows it there is ignored),
// '?' any one character or nothing past the end of the name's half. A pattern without a dot
// matches only names without an extension, as DOS find-first does, so "*." and "*" list the
// names without one and "*.*" lists everything.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);

// --- Names ---

// Whether a host name (already in code page 437) may be listed: never when it holds a blank, a
// control character, or a character that would change what a DOS command line means
// (<>|"+=;,[] and the wildcards, separators and colon).
bool IsListableName(std::string_view name);

// Case-blind equality and order of names (code page 437 upper case); order ties go by bytes.
bool DosNamesEqual(std::string_view a, std::string_view b);
bool DosNameLess(std::string_view a, std::string_view b);

// --- Errors ---

// The DOS error code for a host errno. Not-found is 2 here; where DOS says "path not found" (a
// missing directory part) the resolution gives 3 itself. A full disk is not an error code: writes
// report it as a short count.
uint16_t DosErrorFromErrno(int host_errno);

// --- Directories ---

struct DosDirectoryEntry {
  Bytes name;              // the host name in code page 437
  uint8_t attributes = 0;  // attribute bits; never a volume label
  uint32_t size = 0;       // 0 for directories, at most 4 GiB - 1
  uint64_t device = 0;     // the host filesystem it lies on (st_dev)
};

// The entries a search can see in a host directory, sorted by DosNameLess: regular files and
// directories with listable names; no symbolic links, no "." or "..". Attributes: directory 16,
// archive 32 for files, read-only 1 when the user may not write the entry, hidden 2 for names
// starting with a dot; a user.DOSATTRIB extended attribute ("0x22" text) adds hidden and system
// and decides archive. Errors as DosErrorFromErrno, 3 for a missing directory.
DosResult<std::vector<DosDirectoryEntry>> ListDosDirectory(const std::filesystem::path& directory);

// --- Drives ---

inline constexpr uint8_t kDriveCount = 26;  // A: to Z:

class DosDrives {
 public:
  DosDrives() = default;  // nothing mounted
  // C: is "/" when DEKLUTR_DRIVE_C is unset or empty; DEKLUTR_DRIVE_<L> mounts L when it names
  // a directory. A variable naming anything else leaves its letter unmounted (even C:), so a
  // mistyped mount never falls back to the whole host.
  static DosDrives FromEnvironment();

  enum class MountKind : uint8_t { kByName, kDefault };
  // Mounts a drive (0 is A:) on a host directory, made canonical. kDefault is the C: on "/"
  // that nobody asked for.
  void Mount(uint8_t drive, const std::filesystem::path& root, MountKind kind = MountKind::kByName);
  // The drive's host directory, or nothing when the letter is not mounted.
  const std::filesystem::path* Root(uint8_t drive) const;
  // Whether the drive's mount was asked for (DEKLUTR_DRIVE_<L>), not taken by default.
  bool MountedByName(uint8_t drive) const;

 private:
  std::array<std::optional<std::filesystem::path>, kDriveCount> roots_;
  std::array<bool, kDriveCount> named_{};
};

enum class LastPart : uint8_t { kMustExist, kMayBeMissing };

struct ResolvedDosPath {
  uint8_t drive = 0;
  std::vector<Bytes> parts;    // from the drive's root, in their host spelling (code page 437)
  std::filesystem::path host;  // the host path
  bool exists = false;         // false only for a missing last part under kMayBeMissing
};

// The drives as one program sees them: a current drive, and a current directory on each drive.
class DosFileSystem {
 public:
  // The current drive and directory come from the host working directory: the mount with the
  // longest matching prefix (the lowest letter on a tie). When no mount holds it, or a part of
  // it has no code page 437 spelling, C: (or else the lowest mounted letter) at its root.
  explicit DosFileSystem(DosDrives drives);
  DosFileSystem(DosDrives drives, const std::filesystem::path& working_directory);

  const DosDrives& drives() const { return drives_; }
  uint8_t current_drive() const { return current_drive_; }
  void SelectDrive(uint8_t drive);  // an unmounted drive leaves the current one
  // "GAMES\OLD", empty at the root; 15 for an unmounted drive.
  DosResult<Bytes> CurrentDirectory(uint8_t drive) const;
  // Changes the current directory of the path's drive (the current drive stays). 3 when it is
  // missing or not a directory, 15 for an unmounted drive.
  uint16_t ChangeDirectory(const Bytes& path);
  // The host directory of the current drive's current directory.
  DosResult<std::filesystem::path> CurrentHostDirectory() const;

  // Resolves a DOS path in code page 437 part by part: "." and ".." (never above the root) go
  // first by text, then each part is the entry of that exact name, or else the one listable
  // entry that matches case-blind (the first in byte order when several do). Errors: 2 missing
  // last part, 3 missing or non-directory earlier part, 15 unmounted drive, 152 drive gone.
  DosResult<ResolvedDosPath> Resolve(const Bytes& path, LastPart last) const;

  // Directory search over a sorted snapshot taken now. Hidden, system and directory entries are
  // found only when the mask asks for them; "." and ".." lead in directories other than the
  // root; a directory on another filesystem than the drive's root is marked so. 3 for a missing
  // directory, 18 when nothing matches or the search has ended.
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) const;
  static uint16_t FindNext(SearchRecord& record);

 private:
  DosDrives drives_;
  uint8_t current_drive_ = 2;
  std::array<std::vector<Bytes>, kDriveCount> current_directories_;
};

}  // namespace dkl
