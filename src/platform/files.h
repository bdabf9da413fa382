// The files role: DOS drives and folders, directory searches, and files by handle, with DOS
// error codes; also the program's own file and the host's names for DOS paths.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_types.h"

namespace dkl {

// How the program's own executable is opened.
enum class ProgramFileAccess : uint8_t {
  kReadOnly,  // reading: never needs write access
  kUpdate,    // storing: reads see the file; what is written replaces the file whole when closed
};

// A search's own state, kept by the machine between find-first and find-next (the DTA).
struct SearchCursor {
  virtual ~SearchCursor() = default;
};

// One search: the entry last found and the machine's state to continue from it.
struct SearchRecord {
  uint8_t attributes = 0;
  uint32_t size = 0;
  Bytes name;  // as DOS returns it: 8.3, upper case on a DOS disk, the host spelling on the host
  // A directory on another filesystem than its drive's root (something mounted inside the
  // drive); DOS has no such thing, so there it is always false. A walk does not enter it.
  bool other_file_system = false;
  std::shared_ptr<SearchCursor> cursor;
};

// A folder on the host that the environment or the user's configuration names.
struct HostFolder {
  bool is_folder = false;
  bool holds_file = false;  // it holds a file of the name asked for, in any case
  // The folder's DOS path ("C:\HOME\ME\LISTS"), by which the program and its commands reach
  // it; nothing when no mounted drive holds it (or it is no folder).
  std::optional<Bytes> dos_path;
};

// A symbolic link in a folder: searches never list it (DOS has no links), so a walk learns of
// it here to name what it leaves out.
struct FolderLink {
  std::string host_name;   // UTF-8
  std::string host_path;   // the full host path, UTF-8
  bool to_folder = false;  // it leads to a folder
  Bytes dos_name;          // the name DOS would show it by (AssignUnlistedDosNames)
};

class Files {
 public:
  virtual ~Files() = default;

  // --- Drives and directories ---
  virtual uint8_t CurrentDrive() = 0;           // 19h: 0 is A:
  virtual void SelectDrive(uint8_t drive) = 0;  // 0Eh: an invalid drive leaves the current one
  virtual DosResult<Bytes> CurrentDirectory(uint8_t drive) = 0;  // 47h: no drive, no leading '\'
  virtual uint16_t ChangeDirectory(const Bytes& path) = 0;       // 3Bh: the current drive stays
  virtual uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask,
                             SearchRecord& record) = 0;  // 4Eh
  virtual uint16_t FindNext(SearchRecord& record) = 0;   // 4Fh
  // 4Eh as a walk asks for its archives: FindFirst with every attribute, continued by FindNext.
  // Under DOS the same search; the host offers only entries whose own host name ends in .zip
  // (archive_names.h), never one whose alias ends in .ZIP only by cutting its ending.
  virtual uint16_t FindArchivesFirst(const Bytes& pattern, SearchRecord& record) = 0;
  // Asked before a drive walk: true when walking the drive must be refused because its root is
  // the host's whole root and nobody asked for that mount by name (never so under DOS). The
  // machine then tells the user how to mount the folder meant instead.
  virtual bool RefuseDriveWalk(uint8_t drive) = 0;
  // Told when the drive a walk was asked for (the text after /a, "D:" or ":" alone) cannot be
  // entered; the machine tells the user how to make it one (nothing under DOS).
  virtual void ExplainDriveNotEntered(const Bytes& drive_text) = 0;
  // Asked when a walk of the drive starts, before anything is written: holds the drive for this
  // run until it ends, so that no other run walks it at the same time. False when another run
  // holds it; the machine then tells the user so (under DOS, with one program at a time, never).
  virtual bool HoldDriveForWalk(uint8_t drive) = 0;
  // 60h: the full path of an existing entry in DOS names, e.g. C:\GAMES\DOOMSH~1.ZIP for
  // "doom shareware.zip" in C:\GAMES. Errors 2, 3, 15.
  virtual DosResult<Bytes> TrueName(const Bytes& path) = 0;
  // The symbolic links in the folder a DOS path names, in the order a search lists names, each
  // with a DOS name beside those of the folder's entries; none under DOS, or when the folder
  // cannot be read. What the searches list does not change.
  virtual std::vector<FolderLink> LinksIn(const Bytes& folder) = 0;

  // --- The host's names ---
  // Two services, because DOS answers them differently: a message to the user names the host
  // file beside the DOS path only where there is a host (nothing under DOS), while the lines of
  // a run without its screen always give a host path (a stand-in under DOS).
  // The host's path for a DOS path, for messages (code page 437, the last part as written when
  // it is missing); nothing under DOS, or when the path leads nowhere.
  virtual std::optional<Bytes> HostPath(const Bytes& path) = 0;
  // The full host path (UTF-8, as the host spells it) of a DOS path, so a user can find again
  // what the program names by its DOS name; nothing when the path cannot be resolved.
  virtual std::optional<std::string> HostPathOf(const Bytes& path) = 0;
  // What a host folder (a full host path, UTF-8) is to the program: whether it holds `file`,
  // and the DOS path a drive reaches it by. Under DOS there are no host folders.
  virtual HostFolder LookAtHostFolder(const std::string& folder, const Bytes& file) = 0;
  // Asked of a file with the read-only attribute: "not writable by this user" when it has write
  // bits, none of them this user's (a host's owners and groups); nothing under DOS, where the
  // attribute alone says read-only.
  virtual std::optional<std::string> WhyNotWritable(const Bytes&) { return std::nullopt; }
  // What a look at the list or comment file a DOS path names found before the program opens it.
  // `refusal`: why it may not decide, though it is there: on a host where others may write into
  // a drive, a link, a pipe, a second name, a file too large, or one that is not the running
  // user's or root's, or lies open to others (list_file.h), with the host's own words for it.
  // `missing`: nothing has that name, so an open would fail too. Under DOS, which has no owners,
  // nothing is found either way: the program's open tells.
  struct ListFileLook {
    bool missing = false;
    std::optional<std::string> refusal;
  };
  virtual ListFileLook LookAtListFile(const Bytes&) { return {}; }

  // --- Files by handle ---
  virtual DosResult<FileHandle> OpenFile(const Bytes& path, FileAccess access) = 0;     // 3Dh
  virtual DosResult<FileHandle> CreateFile(const Bytes& path, uint8_t attributes) = 0;  // 3Ch
  // 6Ch, open or create: an existing file opened read-write and never cut, else a new empty one.
  virtual DosResult<FileHandle> OpenOrCreateFile(const Bytes& path) = 0;
  virtual DosResult<uint32_t> ReadFile(FileHandle handle, std::span<uint8_t> buffer) = 0;
  // A count below the buffer's size is a full disk.
  virtual DosResult<uint32_t> WriteFile(FileHandle handle, std::span<const uint8_t> data) = 0;
  virtual DosResult<uint32_t> SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) = 0;
  // The file's length, also past the 4 GiB a DOS seek can reach; the position stays.
  virtual DosResult<uint64_t> FileSize(FileHandle handle) = 0;
  virtual uint16_t TruncateFile(FileHandle handle) = 0;  // at the position: a write of 0 bytes
  // How many names the open file has on the host (a hard link is one more); 1 under DOS.
  virtual DosResult<uint64_t> FileLinks(FileHandle handle) = 0;
  virtual uint16_t CloseFile(FileHandle handle) = 0;
  virtual DosResult<FileHandle> OpenProgramFile(ProgramFileAccess access) = 0;
  // Asked before /i's dialogue: the DOS error a store would end with because the program file
  // cannot be replaced, when the machine can tell beforehand (it then notes the file and the
  // cause for standard error); 0 when it can. Under DOS the store's own open is the test.
  virtual uint16_t CheckProgramReplaceable() = 0;
};

}  // namespace dkl
