// The DOS file services on host descriptors: a regular file opened without blocking on a pipe
// or a device, and reads, writes, seeks and truncation with DOS's answers (a full disk is a
// short write, a directory is "access denied").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "platform/directory_seam.h"
#include "platform/files.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

// Directories and anything else that is not a plain file are "access denied", as DOS says.
DosResult<UniqueFd> OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode = 0);
// The flags OpenRegularFile opens with, for a file opened some other way and then taken by
// TakeRegularFile (a descriptor, or -1 with errno set; ELOOP, a link refused, is access denied).
int RegularFileFlags(int flags);
DosResult<UniqueFd> TakeRegularFile(int opened);
int FileAccessFlags(FileAccess access);

DosResult<uint32_t> ReadHostFile(int fd, std::span<uint8_t> buffer);
DosResult<uint32_t> WriteHostFile(int fd, std::span<const uint8_t> data);
DosResult<uint32_t> SeekHostFile(int fd, int32_t offset, SeekOrigin origin);
DosResult<uint64_t> HostFileSize(int fd);
// At the position: the file ends there.
uint16_t TruncateHostFile(int fd);

// An open host file by the functions above.
class HostFile : public SeamFile {
 public:
  explicit HostFile(UniqueFd fd) : fd_(std::move(fd)) {}

  DosResult<uint32_t> Read(std::span<uint8_t> buffer) override;
  DosResult<uint32_t> Write(std::span<const uint8_t> data) override;
  DosResult<uint32_t> Seek(int32_t offset, SeekOrigin origin) override;
  DosResult<uint64_t> Size() override;
  uint16_t Truncate() override;
  DosResult<uint64_t> Links() override;
  uint16_t Close() override;

 protected:
  UniqueFd& fd() { return fd_; }

 private:
  UniqueFd fd_;
};

}  // namespace dkl
