/*
 * Reads, writes and positions an open file's bytes, which it shares with the disk's entry. Read
 * and Write take the length from the disk's LengthOf, since a sparse file is longer than the bytes
 * it stores, and a write that stores bytes reports the new length through SetLength. Both check
 * the access mode first and the drive's fault second, then work from the position that Seek sets.
 */
#include "platform/virtual/virtual_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/virtual/virtual_disk.h"

namespace dkl {

namespace {

constexpr uint16_t kSeekError = 25;

}  // namespace

DosResult<uint32_t> VirtualFile::Read(std::span<uint8_t> buffer) {
  if (access_ == FileAccess::kWrite) return {0, dos_error::kAccessDenied};
  if (disk_.FaultOf(drive_) == DiskFault::kNotReady) return {0, dos_error::kDriveNotReady};
  const Bytes& contents = *contents_;
  const uint64_t length = disk_.LengthOf(contents_);
  if (position_ >= length) return {0, dos_error::kNone};
  // The position is below the length here, so the subtraction cannot wrap: at 90 of 100 bytes, a
  // buffer of 20 gets 10.
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), length - position_));
  // Past the stored bytes lies the hole of a sparse file.
  const uint32_t stored =
      position_ >= contents.size()
          ? 0
          : std::min<uint32_t>(count, static_cast<uint32_t>(contents.size() - position_));
  if (stored > 0) std::memcpy(buffer.data(), contents.data() + position_, stored);
  // With 100 bytes stored and a length of 300, a read of 50 at position 80 copies 20 bytes and
  // zeroes the other 30.
  std::fill(buffer.begin() + stored, buffer.begin() + count, uint8_t{0});
  position_ += count;
  return {count, dos_error::kNone};
}

DosResult<uint32_t> VirtualFile::Write(std::span<const uint8_t> data) {
  if (access_ == FileAccess::kRead) return {0, dos_error::kAccessDenied};
  const DiskFault fault = disk_.FaultOf(drive_);
  if (fault == DiskFault::kNotReady) return {0, dos_error::kDriveNotReady};
  if (fault == DiskFault::kWriteProtected) return {0, dos_error::kWriteProtected};
  Bytes& contents = *contents_;
  const uint64_t length = disk_.LengthOf(contents_);
  // A write of nothing sets the file's end at the position, as DOS does.
  if (data.empty()) {
    // Past the end, a file with a hole keeps it unstored; any other is filled with zeros.
    if (length != contents.size()) {
      disk_.SetLength(contents_, position_);
    } else {
      contents.resize(position_);
    }
    return {0, dos_error::kNone};
  }
  std::size_t count = data.size();
  VirtualDrive* drive = disk_.Drive(drive_);
  if (drive != nullptr && drive->free_space) {
    count = static_cast<std::size_t>(std::min<uint64_t>(count, *drive->free_space));
    *drive->free_space -= count;
  }
  // A full drive ends here: the caller sees a count of 0 and no error.
  if (count == 0) return {0, dos_error::kNone};
  if (contents.size() < position_ + count) contents.resize(position_ + count);
  std::memcpy(contents.data() + position_, data.data(), count);
  position_ += static_cast<uint32_t>(count);
  // A write inside the stored part of a sparse file must not shorten it, so the longer of the two
  // lengths stands.
  disk_.SetLength(contents_, std::max<uint64_t>(length, contents.size()));
  return {static_cast<uint32_t>(count), dos_error::kNone};
}

DosResult<uint32_t> VirtualFile::Seek(int32_t offset, SeekOrigin origin) {
  // From the start the offset is unsigned, as DOS takes CX:DX.
  if (origin == SeekOrigin::kStart) {
    position_ = static_cast<uint32_t>(offset);
    return {position_, dos_error::kNone};
  }
  int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = position_;
  if (origin == SeekOrigin::kEnd) base = static_cast<int64_t>(disk_.LengthOf(contents_));
  const int64_t target = base + offset;
  // A refused seek leaves the position where it was.
  if (target < 0 || target > std::numeric_limits<uint32_t>::max()) return {0, kSeekError};
  position_ = static_cast<uint32_t>(target);
  return {position_, dos_error::kNone};
}

DosResult<uint64_t> VirtualFile::Size() {
  return {disk_.LengthOf(contents_), dos_error::kNone};
}

}  // namespace dkl
