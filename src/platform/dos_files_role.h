// The files role written once over the one DOS file system: drives, folders, searches and files
// by handle go to a DosDriveView and a DosFiles, the same rules on both machines. A machine
// derives from it and supplies only what only it has: what it does on every call of the role
// (the host notes a service between keyboard polls, the virtual machine serves its scripted
// events), the calls it records, and the services that name the host or the program's own file.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/dos_drive_view.h"
#include "platform/dos_files.h"
#include "platform/files.h"

namespace dkl {

class DosFilesRole : public Files {
 public:
  uint8_t CurrentDrive() final;
  void SelectDrive(uint8_t drive) final;
  DosResult<Bytes> CurrentDirectory(uint8_t drive) final;
  uint16_t ChangeDirectory(const Bytes& path) final;
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) final;
  uint16_t FindNext(SearchRecord& record) final;
  uint16_t FindArchivesFirst(const Bytes& pattern, SearchRecord& record) final;
  DosResult<Bytes> TrueName(const Bytes& path) final;
  DosResult<FileHandle> OpenFile(const Bytes& path, FileAccess access) final;
  DosResult<FileHandle> CreateFile(const Bytes& path, uint8_t attributes) final;
  DosResult<FileHandle> OpenOrCreateFile(const Bytes& path) final;
  DosResult<uint32_t> ReadFile(FileHandle handle, std::span<uint8_t> buffer) final;
  DosResult<uint32_t> WriteFile(FileHandle handle, std::span<const uint8_t> data) final;
  DosResult<uint32_t> SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) final;
  DosResult<uint64_t> FileSize(FileHandle handle) final;
  uint16_t TruncateFile(FileHandle handle) final;
  DosResult<uint64_t> FileLinks(FileHandle handle) final;
  uint16_t CloseFile(FileHandle handle) final;

 protected:
  // The machine's drives and its open files, which it owns.
  virtual DosDriveView& view() = 0;
  virtual DosFiles& dos_files() = 0;
  // Before every call of the role, the machine's own services included.
  virtual void Serve() = 0;
  // After a change of drive or directory was asked for ("SelectDrive D", "ChangeDirectory
  // \GAMES"): the virtual machine keeps a record of them; nothing by default.
  virtual void NoteChange(const std::string& /*call*/) {}
  // Puts a folder's links in listing order and gives each its DOS name, beside the DOS names of
  // the folder's listed entries.
  static void NameLinks(std::vector<FolderLink>& links, std::span<const Bytes> listed_dos_names);
  // Whether a walk's search for archives may offer the entry of this host name, beyond the DOS
  // rules; every one by default.
  virtual bool OffersArchive(const std::string& /*host_name*/) const { return true; }
};

}  // namespace dkl
