// The virtual machine's files role: the DOS file system over its in-memory disk (VirtualState),
// with a record of the drive and directory changes, the walk refusal a test asks for, and the
// program's own file at options.program_path.
#pragma once

#include "platform/files.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualFiles : public Files {
 public:
  explicit VirtualFiles(VirtualState& state) : state_(state) {}

  uint8_t CurrentDrive() override;
  void SelectDrive(uint8_t drive) override;
  DosResult<Bytes> CurrentDirectory(uint8_t drive) override;
  uint16_t ChangeDirectory(const Bytes& path) override;
  uint16_t FindFirst(const Bytes& pattern, uint8_t attribute_mask, SearchRecord& record) override;
  uint16_t FindNext(SearchRecord& record) override;
  // True for options.whole_host_drive; recorded as "RefuseDriveWalk C" when it refuses.
  bool RefuseDriveWalk(uint8_t drive) override;
  // Recorded as "ExplainDriveNotEntered Q:"; DOS has nothing to say.
  void ExplainDriveNotEntered(const Bytes& drive_text) override;
  // Recorded as "HoldDriveForWalk D"; false for options.drive_walked_elsewhere, as when another
  // run on the host holds that drive.
  bool HoldDriveForWalk(uint8_t drive) override;
  DosResult<Bytes> TrueName(const Bytes& path) override;
  // The links a test gave the folder (VirtualMachine::AddSymbolicLink).
  std::vector<FolderLink> LinksIn(const Bytes& folder) override;
  std::optional<Bytes> HostPath(const Bytes& path) override;  // nothing: this is DOS
  // A drive L: stands for the host folder /mnt/l: C:\GAMES\X.ZIP is /mnt/c/<the entries' host
  // names>, e.g. /mnt/c/Games/x.zip; a missing last part keeps its spelling.
  std::optional<std::string> HostPathOf(const Bytes& path) override;
  // A folder /mnt/l/... is looked at on drive L: by its host names; any other one holds what
  // options.unreached_host_files puts in it, and no drive reaches it.
  HostFolder LookAtHostFolder(const std::string& folder, const Bytes& file) override;
  DosResult<FileHandle> OpenFile(const Bytes& path, FileAccess access) override;
  DosResult<FileHandle> CreateFile(const Bytes& path, uint8_t attributes) override;
  DosResult<uint32_t> ReadFile(FileHandle handle, std::span<uint8_t> buffer) override;
  DosResult<uint32_t> WriteFile(FileHandle handle, std::span<const uint8_t> data) override;
  DosResult<uint32_t> SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) override;
  DosResult<uint64_t> FileSize(FileHandle handle) override;
  uint16_t TruncateFile(FileHandle handle) override;
  uint16_t CloseFile(FileHandle handle) override;
  DosResult<FileHandle> OpenProgramFile(ProgramFileAccess access) override;
  uint16_t CheckProgramReplaceable() override;  // 0: the store's own open decides, as under DOS

 private:
  VirtualState& state_;
};

}  // namespace dkl
