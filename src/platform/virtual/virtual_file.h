// An open file of the virtual disk: its bytes shared with the disk's entry (so a handle outlives
// the removal of its entry, as on DOS), its own position, and the faults of its drive met at
// every read and write.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/directory_seam.h"

namespace dkl {

class VirtualDisk;

class VirtualFile : public SeamFile {
 public:
  VirtualFile(VirtualDisk& disk, char drive, std::shared_ptr<Bytes> contents, FileAccess access)
      : disk_(disk), drive_(drive), contents_(std::move(contents)), access_(access) {}

  DosResult<uint32_t> Read(std::span<uint8_t> buffer) override;
  // A drive's free space, when it has a limit, cuts a write short.
  DosResult<uint32_t> Write(std::span<const uint8_t> data) override;
  // A position before the start (or past 4 GiB) is refused instead of wrapping around.
  DosResult<uint32_t> Seek(int32_t offset, SeekOrigin origin) override;
  DosResult<uint64_t> Size() override;
  uint16_t Truncate() override { return Write({}).error; }
  uint16_t Close() override { return dos_error::kNone; }

 private:
  VirtualDisk& disk_;
  char drive_;
  std::shared_ptr<Bytes> contents_;
  FileAccess access_;
  uint32_t position_ = 0;
};

}  // namespace dkl
