// Writing a new archive file: small header writes gathered in memory, member data copied from
// the old file by the kernel (copy_file_range) where the data keeps its place within the file
// system's blocks, so a file system that can shares the blocks instead of copying them, and
// otherwise through one buffer of 1 MiB (the kernel copies shifted data page by page, which is
// slower), so memory stays the same whatever the archive's size. Writeback to the disk is started
// as the file grows, so the sync before the file replaces the archive has little left to wait for.
//
// A copy keeps the old file's holes: where the old file has a hole (SEEK_DATA/SEEK_HOLE), nothing
// is written into the new file beyond its end, which reads as zeros there and takes no blocks;
// Flush gives a file that ends in a hole its length. So a sparse archive of gigabytes with a few
// kilobytes of data takes a few kilobytes when it is copied.
//
// A writer can also only plan: it writes nothing and records where it would write, so an edit
// learns the room it needs (free_space.h) before it writes anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/result.h"

namespace dkl::tools {

// The reason of a write failure for want of room (ENOSPC, EDQUOT).
inline constexpr const char* kDiskFullReason = "disk full";

// An archive or its copy could not be written: "`what`: " and the system's reason for `error`,
// the words every tool uses for it ("could not be written: No space left on device"); for want
// of room (ENOSPC, EDQUOT) its reason is kDiskFullReason.
Failure WriteFailure(std::string_view what, int error);

// The bytes from `start` up to `end` of a file.
struct ByteRange {
  uint64_t start = 0;
  uint64_t end = 0;
};

class FileWriter {
 public:
  // Writes `fd` from `start_offset` on; with `kernel_copy` false every copy goes through the
  // buffer. position() counts from the start of the file.
  explicit FileWriter(int fd, bool kernel_copy = true, uint64_t start_offset = 0);

  // A writer that writes nothing: written_ranges() says where a writer would have written.
  static FileWriter Planning();

  Status Write(std::string_view bytes);
  Status CopyFrom(int source_fd, uint64_t offset, uint64_t count);
  // Writes what is gathered, and gives a file that ends in a hole its length.
  Status Flush();
  uint64_t position() const { return position_; }

  // A planning writer's: the ranges it would have written, in order, touching ones joined.
  const std::vector<ByteRange>& written_ranges() const { return planned_; }

 private:
  FileWriter() = default;
  Status WriteOut(const char* bytes, std::size_t count);
  Status CopyData(int source_fd, uint64_t offset, uint64_t count);
  Status CopyThroughBuffer(int source_fd, uint64_t offset, uint64_t count);
  void SkipHole(uint64_t count);
  void Plan(uint64_t count);
  bool KernelCopies(uint64_t offset);
  void StartWriteback();

  int fd_ = -1;
  bool planning_ = false;
  bool kernel_copy_ = true;
  uint64_t block_bytes_ = 0;  // the file system's block size, once a copy asks for it
  uint64_t position_ = 0;     // logical end, pending bytes included
  uint64_t written_ = 0;      // bytes already in the file, holes skipped included
  uint64_t flushed_ = 0;      // bytes whose writeback has been started
  uint64_t file_end_ = 0;     // where the file's bytes end: a hole is skipped only past it
  std::string pending_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_bytes_ = 0;
  std::vector<ByteRange> planned_;
};

// Copies `count` bytes of `source_fd` from `offset` into the empty file `target_fd`, keeping the
// source's holes, and gives the copy its length: the one copy of a whole file the tools make
// (a preview's working copy among them).
Status CopyKeepingHoles(int source_fd, uint64_t offset, uint64_t count, int target_fd);

}  // namespace dkl::tools
