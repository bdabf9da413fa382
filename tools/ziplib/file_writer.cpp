#include "file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/full_io.h"

namespace dkl::tools {
namespace {

constexpr std::size_t kPendingLimit = 256 * 1024;
constexpr std::size_t kBufferBytes = 1024 * 1024;
constexpr std::size_t kBufferStep = 64 * 1024;
constexpr uint64_t kKernelChunk = uint64_t{16} << 20;
constexpr uint64_t kWritebackStep = uint64_t{16} << 20;

// Errors that say the kernel cannot copy between these two files, not that the copy failed.
bool KernelCopyRefused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

}  // namespace

Failure WriteFailure(std::string_view what, int error) {
  return {FailureKind::kWriteFailed, std::string(what) + ": " + strerror(error)};
}

FileWriter::FileWriter(int fd, bool kernel_copy, uint64_t start_offset)
    : fd_(fd),
      kernel_copy_(kernel_copy),
      position_(start_offset),
      written_(start_offset),
      flushed_(start_offset) {}

Status FileWriter::Write(std::string_view bytes) {
  pending_.append(bytes);
  position_ += bytes.size();
  if (pending_.size() >= kPendingLimit) return Flush();
  return Success();
}

Status FileWriter::Flush() {
  if (pending_.empty()) return Success();
  Status status = WriteOut(pending_.data(), pending_.size());
  pending_.clear();
  return status;
}

Status FileWriter::WriteOut(const char* bytes, std::size_t count) {
  const FullIo put = PwriteFull(fd_, std::span(reinterpret_cast<const uint8_t*>(bytes), count),
                                static_cast<off_t>(written_));
  // A write that takes nothing is a full disk that did not say so.
  if (put.done < count)
    return WriteFailure("could not be written", put.error != 0 ? put.error : ENOSPC);
  written_ += count;
  StartWriteback();
  return Success();
}

void FileWriter::StartWriteback() {
  if (written_ - flushed_ < kWritebackStep) return;
  // Only a hint: where the filesystem ignores it, the final sync does all the work.
  sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                  SYNC_FILE_RANGE_WRITE);
  flushed_ = written_;
}

// Whether the kernel copies data from `offset` of the old file to the end of this one: only
// where both lie alike within a block, since the kernel copies shifted data page by page.
bool FileWriter::KernelCopies(uint64_t offset) {
  if (!kernel_copy_) return false;
  if (block_bytes_ == 0) {
    struct stat status {};
    block_bytes_ = fstat(fd_, &status) == 0 && status.st_blksize > 0
                       ? static_cast<uint64_t>(status.st_blksize)
                       : 4096;
  }
  return offset % block_bytes_ == written_ % block_bytes_;
}

Status FileWriter::CopyFrom(int source_fd, uint64_t offset, uint64_t count) {
  if (Status flushed = Flush(); !flushed.ok()) return flushed;
  position_ += count;
  const bool kernel = KernelCopies(offset);
  while (kernel && kernel_copy_ && count > 0) {
    auto from = static_cast<off_t>(offset);
    auto to = static_cast<off_t>(written_);
    const ssize_t copied = RetryOnEintr([&] {
      return copy_file_range(source_fd, &from, fd_, &to, std::min(count, kKernelChunk), 0);
    });
    if (copied < 0) {
      if (KernelCopyRefused(errno)) {
        kernel_copy_ = false;
        break;
      }
      return WriteFailure("could not be written", errno);
    }
    if (copied == 0) return Failure{FailureKind::kBadArchive, "is truncated"};
    offset += static_cast<uint64_t>(copied);
    written_ += static_cast<uint64_t>(copied);
    count -= static_cast<uint64_t>(copied);
    StartWriteback();
  }
  return CopyThroughBuffer(source_fd, offset, count);
}

Status FileWriter::CopyThroughBuffer(int source_fd, uint64_t offset, uint64_t count) {
  // No bigger than the copy needs, and not cleared: every page of it that is touched costs a
  // fault, which for a small archive is most of the copy.
  const std::size_t needed = static_cast<std::size_t>(std::min<uint64_t>(count, kBufferBytes));
  if (needed > buffer_bytes_) {
    buffer_bytes_ = std::min(kBufferBytes, (needed + kBufferStep - 1) / kBufferStep * kBufferStep);
    buffer_ = std::make_unique_for_overwrite<char[]>(buffer_bytes_);
  }
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(count, buffer_bytes_));
    const ssize_t got = RetryOnEintr(
        [&] { return pread(source_fd, buffer_.get(), want, static_cast<off_t>(offset)); });
    if (got < 0) {
      return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
    }
    if (got == 0) return Failure{FailureKind::kBadArchive, "is truncated"};
    if (Status put = WriteOut(buffer_.get(), static_cast<std::size_t>(got)); !put.ok()) return put;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<uint64_t>(got);
  }
  return Success();
}

}  // namespace dkl::tools
