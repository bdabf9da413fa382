#include "file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/posix/full_io.h"

namespace dkl::tools {
namespace {

constexpr std::size_t kPendingLimit = 256 * 1024;
constexpr std::size_t kBufferBytes = 1024 * 1024;
constexpr std::size_t kBufferStep = 64 * 1024;
constexpr uint64_t kKernelChunk = uint64_t{16} << 20;
constexpr uint64_t kWritebackStep = uint64_t{16} << 20;

Failure ReadFailure(int error) {
  return {FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(error)};
}

Failure Truncated() {
  return {FailureKind::kBadArchive, "is truncated"};
}

// Errors that say the kernel cannot copy between these two files, not that the copy failed.
bool KernelCopyRefused(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Where the next data at or after `offset` begins, at most `end`. A file system that cannot say
// has data everywhere.
uint64_t NextData(int fd, uint64_t offset, uint64_t end) {
  const off_t found = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (found >= 0) return std::clamp(static_cast<uint64_t>(found), offset, end);
  return errno == ENXIO ? end : offset;  // ENXIO: only a hole up to the end of the file
}

// Where the data at `offset` ends (the next hole), at most `end`; always past `offset`.
uint64_t NextHole(int fd, uint64_t offset, uint64_t end) {
  const off_t found = lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
  if (found < 0 || static_cast<uint64_t>(found) <= offset) return end;
  return std::min(static_cast<uint64_t>(found), end);
}

}  // namespace

Failure WriteFailure(std::string_view what, int error) {
  return {FailureKind::kWriteFailed, std::string(what) + ": " + strerror(error),
          error == ENOSPC || error == EDQUOT ? kDiskFullReason : ""};
}

FileWriter::FileWriter(int fd, bool kernel_copy, uint64_t start_offset)
    : fd_(fd),
      kernel_copy_(kernel_copy),
      position_(start_offset),
      written_(start_offset),
      flushed_(start_offset) {
  // Bytes already in the file are never taken for a hole: holes are skipped only past them.
  struct stat status {};
  file_end_ = fstat(fd, &status) == 0 ? static_cast<uint64_t>(status.st_size)
                                      : std::numeric_limits<uint64_t>::max();
}

FileWriter FileWriter::Planning() {
  FileWriter writer;
  writer.planning_ = true;
  writer.kernel_copy_ = false;
  return writer;
}

Status FileWriter::Write(std::string_view bytes) {
  pending_.append(bytes);
  position_ += bytes.size();
  if (pending_.size() >= kPendingLimit) return Flush();
  return Success();
}

Status FileWriter::Flush() {
  if (!pending_.empty()) {
    Status status = WriteOut(pending_.data(), pending_.size());
    pending_.clear();
    if (!status.ok()) return status;
  }
  // A file that ends in a hole: nothing was written there, so only its length says it is there.
  if (!planning_ && written_ > file_end_) {
    if (ftruncate(fd_, static_cast<off_t>(written_)) != 0)
      return WriteFailure("could not be written", errno);
    file_end_ = written_;
  }
  return Success();
}

void FileWriter::Plan(uint64_t count) {
  if (count == 0) return;
  if (!planned_.empty() && planned_.back().end == written_) {
    planned_.back().end += count;
  } else {
    planned_.push_back({written_, written_ + count});
  }
  written_ += count;
}

void FileWriter::SkipHole(uint64_t count) {
  written_ += count;
}

Status FileWriter::WriteOut(const char* bytes, std::size_t count) {
  if (planning_) {
    Plan(count);
    return Success();
  }
  const FullIo put = PwriteFull(fd_, std::span(reinterpret_cast<const uint8_t*>(bytes), count),
                                static_cast<off_t>(written_));
  // A write that takes nothing is a full disk that did not say so.
  if (put.done < count)
    return WriteFailure("could not be written", put.error != 0 ? put.error : ENOSPC);
  written_ += count;
  file_end_ = std::max(file_end_, written_);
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
  struct stat source {};
  if (fstat(source_fd, &source) != 0) return ReadFailure(errno);
  const uint64_t end = offset + count;
  if (end < offset || end > static_cast<uint64_t>(source.st_size)) return Truncated();
  while (offset < end) {
    const uint64_t data = NextData(source_fd, offset, end);
    if (data > offset) {
      // A hole that would land on bytes already in the file is written out as its zeros.
      if (written_ >= file_end_) {
        SkipHole(data - offset);
      } else if (Status copied = CopyData(source_fd, offset, data - offset); !copied.ok()) {
        return copied;
      }
      offset = data;
    }
    if (offset == end) break;
    const uint64_t hole = NextHole(source_fd, offset, end);
    if (Status copied = CopyData(source_fd, offset, hole - offset); !copied.ok()) return copied;
    offset = hole;
  }
  return Success();
}

Status FileWriter::CopyData(int source_fd, uint64_t offset, uint64_t count) {
  if (planning_) {
    Plan(count);
    return Success();
  }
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
    if (copied == 0) return Truncated();
    offset += static_cast<uint64_t>(copied);
    written_ += static_cast<uint64_t>(copied);
    file_end_ = std::max(file_end_, written_);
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
    if (got < 0) return ReadFailure(errno);
    if (got == 0) return Truncated();
    if (Status put = WriteOut(buffer_.get(), static_cast<std::size_t>(got)); !put.ok()) return put;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<uint64_t>(got);
  }
  return Success();
}

Status CopyKeepingHoles(int source_fd, uint64_t offset, uint64_t count, int target_fd) {
  FileWriter writer(target_fd);
  if (Status copied = writer.CopyFrom(source_fd, offset, count); !copied.ok()) return copied;
  return writer.Flush();
}

}  // namespace dkl::tools
