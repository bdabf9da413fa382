/*
 * Carries out file work on a host descriptor and answers with a value and a DOS error. The free
 * functions take a bare descriptor, and HostFile calls them with the one it owns. RegularFileFlags
 * and TakeRegularFile belong together around an open: the first adds O_NONBLOCK and the second
 * removes it once the file is known to be a plain one. LastError reads errno, so it has to run
 * before another call can overwrite it.
 */
#include "platform/host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/hostfs/dos_path.h"
#include "platform/posix/full_io.h"

namespace dkl {

namespace {

uint16_t LastError() {
  return DosErrorFromErrno(errno);
}

}  // namespace

DosResult<UniqueFd> OpenRegularFile(const std::filesystem::path& path, int flags, mode_t mode) {
  return TakeRegularFile(::open(path.c_str(), RegularFileFlags(flags), mode));
}

// O_NONBLOCK keeps the open of a pipe from waiting for its other end, O_NOCTTY keeps a terminal
// from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs run later.
int RegularFileFlags(int flags) {
  return flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

// Takes ownership of the descriptor at once, so the caller must not close it, whatever the result.
DosResult<UniqueFd> TakeRegularFile(int opened) {
  UniqueFd fd(opened);
  if (!fd.valid()) {
    // A link where a drive's file is opened is refused, not followed.
    return {UniqueFd(), errno == EISDIR || errno == ELOOP ? dos_error::kAccessDenied : LastError()};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return {UniqueFd(), LastError()};
  // A folder opened for reading gets this far, because open allows it; opened for writing it has
  // already failed with EISDIR.
  if (!S_ISREG(info.st_mode)) return {UniqueFd(), dos_error::kAccessDenied};
  // F_SETFL replaces the whole set of status flags, so the present ones are read first and just
  // the one bit is cleared.
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return {UniqueFd(), LastError()};
  }
  return {std::move(fd), dos_error::kNone};
}

int FileAccessFlags(FileAccess access) {
  switch (access) {
    case FileAccess::kRead:
      return O_RDONLY;
    case FileAccess::kWrite:
      return O_WRONLY;
    case FileAccess::kReadWrite:
      return O_RDWR;
  }
  return O_RDONLY;
}

DosResult<uint32_t> ReadHostFile(int fd, std::span<uint8_t> buffer) {
  const FullIo read = ReadFull(fd, buffer);
  // A handle opened for writing only is not readable: access denied, not a bad handle.
  if (read.error == EBADF) return {0, dos_error::kAccessDenied};
  // On an error the bytes already read are not counted, unlike in WriteHostFile, which returns its
  // count along with the error.
  if (read.error != 0) return {0, DosErrorFromErrno(read.error)};
  return {static_cast<uint32_t>(read.done), dos_error::kNone};
}

// If 512 bytes are asked for and the disk fills after 200, the result is 200 with no error, so a
// caller must compare the count with what it asked for.
DosResult<uint32_t> WriteHostFile(int fd, std::span<const uint8_t> data) {
  const FullIo written = WriteFull(fd, data);
  uint16_t error = dos_error::kNone;
  switch (written.error) {
    case 0:
    // A full disk is a short count, as DOS reports it.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      break;
    case EBADF:
      error = dos_error::kAccessDenied;
      break;
    default:
      error = DosErrorFromErrno(written.error);
  }
  return {static_cast<uint32_t>(written.done), error};
}

DosResult<uint32_t> SeekHostFile(int fd, int32_t offset, SeekOrigin origin) {
  off_t position = 0;
  switch (origin) {
    case SeekOrigin::kStart:
      // From the start the offset is unsigned, as DOS takes CX:DX.
      position = ::lseek(fd, static_cast<off_t>(static_cast<uint32_t>(offset)), SEEK_SET);
      break;
    // Here and from the end the offset stays signed: -4 from the end of a 100-byte file gives 96.
    // A position before the start makes lseek fail.
    case SeekOrigin::kCurrent:
      position = ::lseek(fd, offset, SEEK_CUR);
      break;
    case SeekOrigin::kEnd:
      position = ::lseek(fd, offset, SEEK_END);
      break;
  }
  if (position < 0) return {0, LastError()};
  // A position beyond 32 bits is reported as FFFFFFFFh, though the descriptor stands at the true
  // one.
  return {static_cast<uint32_t>(std::min<off_t>(position, 0xFFFFFFFF)), dos_error::kNone};
}

DosResult<uint64_t> HostFileSize(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {0, LastError()};
  return {static_cast<uint64_t>(info.st_size), dos_error::kNone};
}

uint16_t TruncateHostFile(int fd) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return LastError();
  // This can also lengthen the file: at position 100 in a file of 40 bytes, the file grows to 100
  // and the gap reads as zeros.
  if (::ftruncate(fd, position) != 0) {
    // ftruncate answers EINVAL or EBADF for a descriptor not open for writing, which to DOS is
    // access denied.
    return errno == EBADF || errno == EINVAL ? dos_error::kAccessDenied : LastError();
  }
  return dos_error::kNone;
}

DosResult<uint32_t> HostFile::Read(std::span<uint8_t> buffer) {
  return ReadHostFile(fd_.get(), buffer);
}

DosResult<uint32_t> HostFile::Write(std::span<const uint8_t> data) {
  // A write of nothing sets the file's end at the position, as DOS does.
  if (data.empty()) return {0, TruncateHostFile(fd_.get())};
  return WriteHostFile(fd_.get(), data);
}

DosResult<uint32_t> HostFile::Seek(int32_t offset, SeekOrigin origin) {
  return SeekHostFile(fd_.get(), offset, origin);
}

DosResult<uint64_t> HostFile::Size() {
  return HostFileSize(fd_.get());
}

uint16_t HostFile::Truncate() {
  return TruncateHostFile(fd_.get());
}

DosResult<uint64_t> HostFile::Links() {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return {0, LastError()};
  return {static_cast<uint64_t>(info.st_nlink), dos_error::kNone};
}

uint16_t HostFile::Close() {
  return DosErrorFromErrno(fd_.Close());
}

}  // namespace dkl
