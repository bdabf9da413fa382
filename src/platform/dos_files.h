// The DOS file services by handle over a FileSeam, for both machines: paths resolved by a
// DosDriveView, the DOS rules of opening and creating, and the open files in one HandleTable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/directory_seam.h"
#include "platform/dos_drive_view.h"
#include "platform/handle_table.h"

namespace dkl {

class DosFiles {
 public:
  // At most `handle_limit` files open at once; `seam` and `view` (over the same drives) must
  // outlive this.
  DosFiles(FileSeam& seam, const DosDriveView& view, std::size_t handle_limit)
      : seam_(seam), view_(view), files_(handle_limit) {}

  DosResult<FileHandle> OpenFile(const Bytes& path, FileAccess access);  // 3Dh
  // 3Ch: a new name must be one that commands can carry (3 otherwise).
  DosResult<FileHandle> CreateFile(const Bytes& path, uint8_t attributes);
  // 6Ch, open or create: read-write, an existing file kept as it is (never cut).
  DosResult<FileHandle> OpenOrCreateFile(const Bytes& path);
  // A file the machine opened itself (the program's own file), under the next free handle.
  DosResult<FileHandle> AddFile(std::unique_ptr<SeamFile> file);

  DosResult<uint32_t> ReadFile(FileHandle handle, std::span<uint8_t> buffer);
  DosResult<uint32_t> WriteFile(FileHandle handle, std::span<const uint8_t> data);
  DosResult<uint32_t> SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin);
  DosResult<uint64_t> FileSize(FileHandle handle);
  uint16_t TruncateFile(FileHandle handle);
  DosResult<uint64_t> FileLinks(FileHandle handle);
  uint16_t CloseFile(FileHandle handle);

  std::size_t open_files() const { return files_.size(); }

 private:
  SeamFile* Find(FileHandle handle);

  FileSeam& seam_;
  const DosDriveView& view_;
  HandleTable<std::unique_ptr<SeamFile>> files_;
};

}  // namespace dkl
