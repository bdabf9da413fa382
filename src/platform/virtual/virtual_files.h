// The virtual machine's files role: the DOS file system over its in-memory disk (VirtualState),
// with a record of the drive and directory changes, the walk refusal a test asks for, and the
// program's own file at options.program_path.
#pragma once

#include "platform/dos_files_role.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualFiles : public DosFilesRole {
 public:
  explicit VirtualFiles(VirtualState& state) : state_(state) {}

  // True for options.whole_host_drive; recorded as "RefuseDriveWalk C" when it refuses.
  bool RefuseDriveWalk(uint8_t drive) override;
  // Recorded as "ExplainDriveNotEntered Q:"; DOS has nothing to say.
  void ExplainDriveNotEntered(const Bytes& drive_text) override;
  // Recorded as "HoldDriveForWalk D"; false for options.drive_walked_elsewhere, as when another
  // run on the host holds that drive.
  bool HoldDriveForWalk(uint8_t drive) override;
  // The links a test gave the folder (VirtualMachine::AddSymbolicLink).
  std::vector<FolderLink> LinksIn(const Bytes& folder) override;
  std::optional<Bytes> HostPath(const Bytes& path) override;  // nothing: this is DOS
  // A drive L: stands for the host folder /mnt/l: C:\GAMES\X.ZIP is /mnt/c/<the entries' host
  // names>, e.g. /mnt/c/Games/x.zip; a missing last part keeps its spelling.
  std::optional<std::string> HostPathOf(const Bytes& path) override;
  // A folder /mnt/l/... is looked at on drive L: by its host names; any other one holds what
  // options.unreached_host_files puts in it, and no drive reaches it.
  HostFolder LookAtHostFolder(const std::string& folder, const Bytes& file) override;
  DosResult<FileHandle> OpenProgramFile(ProgramFileAccess access) override;
  uint16_t CheckProgramReplaceable() override;  // 0: the store's own open decides, as under DOS

 protected:
  DosDriveView& view() override { return state_.view; }
  DosFiles& dos_files() override { return state_.dos_files; }
  void Serve() override { state_.Serve(); }
  // Kept in the machine's event record, as a test reads it.
  void NoteChange(const std::string& call) override { state_.events.push_back(call); }

 private:
  VirtualState& state_;
};

}  // namespace dkl
