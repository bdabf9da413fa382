/*
 * Joins paths, handles and open files: the view resolves a DOS path, the seam opens or creates the
 * file, and files_ owns it under a handle until CloseFile. The calls on a handle look the file up
 * with Find and pass its answer on unchanged, or answer kInvalidHandle when the handle names
 * nothing. Each file keeps its own position, so none is tracked here.
 */
#include "platform/dos_files.h"

#include <utility>

#include "platform/dos_names.h"

namespace dkl {

DosResult<FileHandle> DosFiles::OpenFile(const Bytes& path, FileAccess access) {
  // A missing last part is the seam's to report: a machine may answer otherwise for it.
  const auto resolved = view_.Resolve(path, LastPart::kMayBeMissing);
  // Errors in the drive or the folders end here; only a missing last part goes on to the seam.
  if (!resolved.ok()) return {0, resolved.error};
  auto opened = seam_.Open(resolved.value.drive, resolved.value.host_parts, access);
  if (!opened.ok()) return {0, opened.error};
  return AddFile(std::move(opened.value));
}

DosResult<FileHandle> DosFiles::CreateFile(const Bytes& path, uint8_t attributes) {
  const auto resolved = view_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return {0, resolved.error};
  // The name rule applies only to an entry about to be made; an existing file is accepted under
  // whatever name resolved to it. This test precedes the one for a full table, so a bad name gives
  // kPathNotFound even when no handle is left.
  if (!resolved.value.exists && !IsCreatableName(resolved.value.missing_name)) {
    return {0, dos_error::kPathNotFound};
  }
  // Refused before anything is made or cut.
  if (files_.full()) return {0, dos_error::kTooManyOpenFiles};
  auto created = seam_.Create(resolved.value.drive, resolved.value.host_parts, attributes);
  if (!created.ok()) return {0, created.error};
  return AddFile(std::move(created.value));
}

DosResult<FileHandle> DosFiles::OpenOrCreateFile(const Bytes& path) {
  const auto resolved = view_.Resolve(path, LastPart::kMayBeMissing);
  if (!resolved.ok()) return {0, resolved.error};
  if (!resolved.value.exists && !IsCreatableName(resolved.value.missing_name)) {
    return {0, dos_error::kPathNotFound};
  }
  // Tested before the seam is called, since the call may make a new file that would remain on the
  // disk without a handle.
  if (files_.full()) return {0, dos_error::kTooManyOpenFiles};
  // The seam decides between opening and creating by itself; the exists flag above served only the
  // name check and may be out of date by now.
  auto opened = seam_.OpenOrCreate(resolved.value.drive, resolved.value.host_parts);
  if (!opened.ok()) return {0, opened.error};
  return AddFile(std::move(opened.value));
}

DosResult<FileHandle> DosFiles::AddFile(std::unique_ptr<SeamFile> file) {
  return files_.Add(std::move(file));
}

// The pointer is borrowed: files_ keeps ownership, and it must not be used after CloseFile has
// taken the handle.
SeamFile* DosFiles::Find(FileHandle handle) {
  std::unique_ptr<SeamFile>* file = files_.Find(handle);
  return file == nullptr ? nullptr : file->get();
}

DosResult<uint32_t> DosFiles::ReadFile(FileHandle handle, std::span<uint8_t> buffer) {
  SeamFile* file = Find(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return file->Read(buffer);
}

DosResult<uint32_t> DosFiles::WriteFile(FileHandle handle, std::span<const uint8_t> data) {
  SeamFile* file = Find(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  // Empty data is passed on too, because a write of nothing sets the file's end at the position.
  return file->Write(data);
}

DosResult<uint32_t> DosFiles::SeekFile(FileHandle handle, int32_t offset, SeekOrigin origin) {
  SeamFile* file = Find(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  // The offset goes through as its bits stand; from the start the seam reads it as unsigned, so -1
  // means position 4294967295.
  return file->Seek(offset, origin);
}

DosResult<uint64_t> DosFiles::FileSize(FileHandle handle) {
  SeamFile* file = Find(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return file->Size();
}

uint16_t DosFiles::TruncateFile(FileHandle handle) {
  SeamFile* file = Find(handle);
  if (file == nullptr) return dos_error::kInvalidHandle;
  return file->Truncate();
}

DosResult<uint64_t> DosFiles::FileLinks(FileHandle handle) {
  SeamFile* file = Find(handle);
  if (file == nullptr) return {0, dos_error::kInvalidHandle};
  return file->Links();
}

uint16_t DosFiles::CloseFile(FileHandle handle) {
  std::unique_ptr<SeamFile> file;
  // The handle is given up before the file is closed, so it is gone even when Close reports an
  // error, and a second close gets kInvalidHandle. The file object is destroyed on return.
  if (!files_.Take(handle, file)) return dos_error::kInvalidHandle;
  return file->Close();
}

}  // namespace dkl
