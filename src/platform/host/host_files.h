// The host's files role: the DOS file system (DosFileSystem, DosFiles) over the host's drives
// (HostDriveFiles), the refusals and hints that only a host has, and the program's own file,
// stored by a copy renamed over it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/dos_files.h"
#include "platform/dos_files_role.h"
#include "platform/host/host_console_io.h"
#include "platform/host/host_drive_files.h"
#include "platform/host/host_streams.h"
#include "platform/hostfs/dos_file_system.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

class HostFiles : public DosFilesRole {
 public:
  // `program_file` is the program's own executable; the drives come from the environment
  // (DEKLUTR_DRIVE_*), their current directories from `working_directory` when it is given,
  // else from the process's.
  HostFiles(HostConsoleIo& io, HostStreams& streams, std::filesystem::path program_file,
            const std::optional<std::filesystem::path>& working_directory);
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  const DosFileSystem& file_system() const { return file_system_; }

  // Refuses a drive on "/" that was not mounted by name (C: without DEKLUTR_DRIVE_C), as
  // rm --preserve-root does, and notes for standard error how to mount the folder to walk.
  bool RefuseDriveWalk(uint8_t drive) override;
  // Notes for standard error how to mount the drive (DEKLUTR_DRIVE_<L>), or that its variable
  // names no folder.
  void ExplainDriveNotEntered(const Bytes& drive_text) override;
  // The drive's lock (drive_lock.h), held until the process ends; two letters mounting one
  // folder share it, nested folders do not. False, with the holder's process named on standard
  // error, when another run of this user holds it. Where no lock can be had the drive is walked
  // unheld, with a warning when the lock's folder was refused.
  bool HoldDriveForWalk(uint8_t drive) override;
  // The folder's unlisted names that are symbolic links.
  std::vector<FolderLink> LinksIn(const Bytes& folder) override;
  std::optional<Bytes> HostPath(const Bytes& path) override;
  // The host path the DOS path resolves to; a missing last part keeps its spelling.
  std::optional<std::string> HostPathOf(const Bytes& path) override;
  // A file of that name in any case, as a DOS lookup finds it; the DOS path by DosPathOfHost.
  HostFolder LookAtHostFolder(const std::string& folder, const Bytes& file) override;
  // Looked at beneath the drive's root, through no link.
  std::optional<std::string> WhyNotWritable(const Bytes& path) override;
  // By the rule the tools read the file by (OpenListFile).
  ListFileLook LookAtListFile(const Bytes& path) override;
  // kReadOnly opens the executable itself. kUpdate works on a copy beside it: reads see the
  // executable's bytes, writes go to the copy, and closing a copy that was written renames it
  // over the executable with the executable's mode; an unwritten copy, and any failure, leaves
  // the executable untouched and no copy behind.
  DosResult<FileHandle> OpenProgramFile(ProgramFileAccess access) override;
  // What ProgramCopy::Make and its rename need: write access to the executable and to its
  // folder; 5 with a note naming the file and the cause when either is missing.
  uint16_t CheckProgramReplaceable() override;

 protected:
  DosDriveView& view() override { return file_system_.view(); }
  DosFiles& dos_files() override { return dos_files_; }
  void Serve() override { io_.NoteOtherService(); }
  // Only an entry whose own host name ends in .zip (IsZipHostName).
  bool OffersArchive(const std::string& host_name) const override;

 private:
  DosResult<FileHandle> OpenProgramCopy();

  HostConsoleIo& io_;
  HostStreams& streams_;
  std::filesystem::path program_file_;
  DosFileSystem file_system_;
  HostDriveFiles drive_files_{file_system_.drives(), file_system_.seam()};
  DosFiles dos_files_;
  UniqueFd walk_hold_;  // the locked file of the drive this run walks; close-on-exec
};

}  // namespace dkl
