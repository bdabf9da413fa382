// Writing a new archive file: small header writes gathered in memory, member data copied from
// the old file by the kernel (copy_file_range) where the data keeps its place within the file
// system's blocks, so a file system that can shares the blocks instead of copying them, and
// otherwise through one buffer of 1 MiB (the kernel copies shifted data page by page, which is
// slower), so memory stays the same whatever the archive's size. Writeback to the disk is started
// as the file grows, so the sync before the file replaces the archive has little left to wait for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix/result.h"

namespace dkl::tools {

// An archive or its copy could not be written: "`what`: " and the system's reason for `error`,
// the words every tool uses for it ("could not be written: No space left on device").
Failure WriteFailure(std::string_view what, int error);

class FileWriter {
 public:
  // Writes `fd` from `start_offset` on; with `kernel_copy` false every copy goes through the
  // buffer. position() counts from the start of the file.
  explicit FileWriter(int fd, bool kernel_copy = true, uint64_t start_offset = 0);

  Status Write(std::string_view bytes);
  Status CopyFrom(int source_fd, uint64_t offset, uint64_t count);
  Status Flush();
  uint64_t position() const { return position_; }

 private:
  Status WriteOut(const char* bytes, std::size_t count);
  Status CopyThroughBuffer(int source_fd, uint64_t offset, uint64_t count);
  bool KernelCopies(uint64_t offset);
  void StartWriteback();

  int fd_ = -1;
  bool kernel_copy_ = true;
  uint64_t block_bytes_ = 0;  // the file system's block size, once a copy asks for it
  uint64_t position_ = 0;     // logical end, pending bytes included
  uint64_t written_ = 0;      // bytes already in the file
  uint64_t flushed_ = 0;      // bytes whose writeback has been started
  std::string pending_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_bytes_ = 0;
};

}  // namespace dkl::tools
