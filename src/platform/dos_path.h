// DOS paths on the host. A drive letter names a host directory (C: is "/" unless DEKLUTR_DRIVE_C
// names another one; DEKLUTR_DRIVE_<L> mounts letter L); both '\' and '/' separate parts; every
// host name is seen under a DOS name (dos_names.h), and a part names an entry by its host name,
// its DOS name or its host name case-blind. The program, the command interpreter and the tools
// all go through here, so a DOS path names the same host file in each of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/dos_names.h"
#include "platform/files.h"

namespace dkl {

// --- For the outside tools ---

// Resolves a DOS path named on a tool's command line (UTF-8 as the host passes it; drive letter
// optional, either separator, DOS names or host names) against the drives from the environment
// and the host working directory. The last part may not exist (then it keeps its spelling).
// Errors: 2, 3, 15 (and 152 when the drive's directory is gone).
DosResult<std::filesystem::path> ResolveToolPath(std::string_view dos_path);

// The environment variable through which the program hands the DOS names it last resolved to
// the programs it runs, so that they name the same host entries as it did, without reading the
// directory again.
inline constexpr std::string_view kGivenNamesVariable = "DEKLUTR_GIVEN_NAMES";

// --- Errors ---

// The DOS error code for a host errno. Not-found is 2 here; where DOS says "path not found" (a
// missing directory part) the resolution gives 3 itself. A full disk is not an error code: writes
// report it as a short count.
uint16_t DosErrorFromErrno(int host_errno);

// --- Directories ---

// The names of the entries a search can see in a host directory: regular files and directories,
// no symbolic links, no "." or "..", in listing order (HostNameLess), each with its DOS name.
struct DosDirectoryNames {
  std::vector<std::string> host_names;  // UTF-8, as the host keeps them
  std::vector<Bytes> dos_names;
  // Links, pipes, devices and sockets: never listed, so they have no DOS name, but a path still
  // names them by their host name, exact or case-blind, as before they are followed or refused.
  std::vector<std::string> unlisted_names;
};

// Reads the names only (no status of each entry), for resolving paths. Errors as
// DosErrorFromErrno, 3 for a missing directory.
DosResult<DosDirectoryNames> ListDosNames(const std::filesystem::path& directory);

struct DosDirectoryEntry {
  Bytes name;              // the DOS name
  std::string host_name;   // UTF-8
  uint8_t attributes = 0;  // attribute bits; never a volume label
  uint32_t size = 0;       // 0 for directories, at most 4 GiB - 1
  uint64_t device = 0;     // the host filesystem it lies on (st_dev)
};

// The entries of ListDosNames with what a search reports of each. Attributes: directory 16,
// archive 32 for files, read-only 1 when the user may not write the entry, hidden 2 for names
// starting with a dot; a user.DOSATTRIB extended attribute ("0x22" text) adds hidden and system
// and decides archive.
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
  std::vector<std::string> host_parts;  // from the drive's root, the host names
  std::filesystem::path host;           // the host path
  bool exists = false;                  // false only for a missing last part under kMayBeMissing
  Bytes missing_name;  // that part as written, the name a create gives the new entry
};

// The drives as one program sees them: a current drive, and a current directory on each drive.
class DosFileSystem {
 public:
  // The current drive and directory come from the host working directory: the mount with the
  // longest matching prefix (the lowest letter on a tie). When no mount holds it, or a part of
  // C: (or else the lowest mounted letter) at its root.
  explicit DosFileSystem(DosDrives drives);
  DosFileSystem(DosDrives drives, const std::filesystem::path& working_directory);

  const DosDrives& drives() const { return drives_; }
  uint8_t current_drive() const { return current_drive_; }
  void SelectDrive(uint8_t drive);  // an unmounted drive leaves the current one
  // "GAMES\OLD" in DOS names, empty at the root; 15 for an unmounted drive.
  DosResult<Bytes> CurrentDirectory(uint8_t drive) const;
  // Changes the current directory of the path's drive (the current drive stays). 3 when it is
  // missing or not a directory, 15 for an unmounted drive.
  uint16_t ChangeDirectory(const Bytes& path);
  // The host directory of the current drive's current directory.
  DosResult<std::filesystem::path> CurrentHostDirectory() const;

  // Resolves a DOS path in code page 437 part by part: "." and ".." (never above the root) go
  // first by text, then each part is the entry of that exact host name (symbolic links too),
  // else FindNamePart among the listed entries. Errors: 2 missing last part, 3 missing or
  // non-directory earlier part, 15 unmounted drive, 152 drive gone.
  DosResult<ResolvedDosPath> Resolve(const Bytes& path, LastPart last) const;

  // The full DOS path of an existing entry ("D:\GAMES\DOOMSH~1.ZIP"), each part by the DOS
  // name its directory gives it now; those names are remembered as a search's are, and handed
  // to children. Errors as Resolve.
  DosResult<Bytes> TrueName(const Bytes& path) const;
  // The DOS path of an existing host entry named by a host path (UTF-8, relative to the host
  // working directory), when it lies on a mounted drive: the drive with the longest root that
  // holds it.
  std::optional<Bytes> DosPathOfHost(const std::filesystem::path& host) const;

  // Directory search over a sorted snapshot taken now, by DOS names. Hidden, system and
  // directory entries are found only when the mask asks for them; "." and ".." lead in
  // directories other than the root; a directory on another filesystem than the drive's root is
  // marked so. 3 for a missing directory, 18 when nothing matches or the search has ended.
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) const;
  static uint16_t FindNext(SearchRecord& record);

  // The names most recently resolved by a DOS name that is not the host name, as a value of
  // kGivenNamesVariable; empty when there are none.
  std::string GivenNamesText() const;
  // Takes the names a parent handed down (a value of kGivenNamesVariable); text in another form
  // is ignored.
  void TakeGivenNames(std::string_view text);

 private:
  // Remembers a DOS name the program was given (by a search or as its current directory) for
  // its host entry, so that name keeps naming that entry while it exists, whatever is added to
  // its directory meanwhile, and finds it without reading the directory again.
  void RememberName(const std::filesystem::path& directory, const Bytes& dos_name,
                    const std::string& host_name) const;
  std::optional<std::string> RememberedName(const std::filesystem::path& directory,
                                            const Bytes& part) const;
  void NoteRecentName(const std::filesystem::path& directory, const Bytes& part,
                      const std::string& host_name) const;

  DosDrives drives_;
  uint8_t current_drive_ = 2;
  mutable std::map<std::string, std::map<Bytes, std::string>> given_names_;  // by host directory
  struct GivenName {
    std::string directory;
    Bytes dos_name;
    std::string host_name;
  };
  mutable std::vector<GivenName> recent_names_;                            // newest last
  std::array<std::vector<std::string>, kDriveCount> current_directories_;  // host names
};

}  // namespace dkl
