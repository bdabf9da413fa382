#include "platform/host/program_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>

#include "platform/hostfs/dos_path.h"
#include "platform/host/host_file.h"
#include "platform/host/program_copy_file.h"
#include "platform/posix/full_io.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

uint16_t LastError() {
  return DosErrorFromErrno(errno);
}

// Copies the whole of one descriptor into another; 0 or the errno of the failure.
int CopyContents(int from, int to) {
  std::array<uint8_t, 65536> buffer{};
  for (;;) {
    const ssize_t count = RetryOnEintr([&] { return ::read(from, buffer.data(), buffer.size()); });
    if (count < 0) return errno;
    if (count == 0) return 0;
    const auto chunk = std::span(buffer).first(static_cast<std::size_t>(count));
    const FullIo written = WriteFull(to, chunk);
    // A write that takes nothing would otherwise be tried for ever.
    if (written.done < chunk.size()) return written.error != 0 ? written.error : EIO;
  }
}

// Makes a rename in the directory durable; a directory that cannot be synced is no failure.
void SyncDirectory(const fs::path& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

}  // namespace

DosResult<std::unique_ptr<ProgramCopy>> ProgramCopy::Make(const fs::path& executable,
                                                          UniqueFd& copy_fd) {
  std::error_code error;
  const fs::path original = fs::canonical(executable, error);
  if (error) return {nullptr, DosErrorFromErrno(error.value())};
  // Storing needs write access to the program file itself, as opening it for writing would;
  // the copy and rename would otherwise replace a file its owner made read-only.
  if (::faccessat(AT_FDCWD, original.c_str(), W_OK, AT_EACCESS) != 0) {
    return {nullptr, dos_error::kAccessDenied};
  }
  auto source = OpenRegularFile(original, O_RDONLY);
  if (!source.ok()) return {nullptr, source.error};
  struct stat info {};
  if (::fstat(source.value.get(), &info) != 0) return {nullptr, LastError()};

  RemoveProgramCopyLeftovers(original);
  fs::path name;
  UniqueFd fd(CreateProgramCopyFile(original, name));
  if (!fd.valid()) return {nullptr, LastError()};
  std::unique_ptr<ProgramCopy> copy(new ProgramCopy(original, name, info.st_mode & 07777));
  if (const int copy_error = CopyContents(source.value.get(), fd.get()); copy_error != 0) {
    return {nullptr, DosErrorFromErrno(copy_error)};
  }
  if (::lseek(fd.get(), 0, SEEK_SET) != 0) return {nullptr, LastError()};
  copy_fd = std::move(fd);
  return {std::move(copy), dos_error::kNone};
}

ProgramCopy::Obstacle ProgramCopy::FindObstacle(const fs::path& executable) {
  std::error_code error;
  const fs::path original = fs::canonical(executable, error);
  if (error) return {executable, DosErrorFromErrno(error.value()), error.message()};
  if (::faccessat(AT_FDCWD, original.c_str(), W_OK, AT_EACCESS) != 0) {
    return {original, DosErrorFromErrno(errno),
            std::string("the file is not writable by you (") + std::strerror(errno) + ")"};
  }
  // The copy is made in the folder and renamed over the file there.
  const fs::path folder = original.parent_path();
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return {original, DosErrorFromErrno(errno),
            "its folder " + folder.native() + " takes no new file from you (" +
                std::strerror(errno) + ")"};
  }
  return {original, dos_error::kNone, ""};
}

ProgramCopy::~ProgramCopy() {
  if (!committed_ && !name_.empty()) ::unlink(name_.c_str());
}

void ProgramCopy::NoteWrite(uint32_t done, uint16_t error) {
  if (done > 0) written_ = true;
  if (error != dos_error::kNone) failure_ = error;
}

void ProgramCopy::NoteTruncate(uint16_t error) {
  if (error == dos_error::kNone) {
    written_ = true;
  } else {
    failure_ = error;
  }
}

uint16_t ProgramCopy::Close(UniqueFd& copy_fd) {
  if (!written_) return DosErrorFromErrno(copy_fd.Close());
  // A copy that a write failed on is dropped whole; the program file stays as it was.
  if (failure_ != dos_error::kNone) {
    copy_fd.Close();
    return failure_;
  }
  return Commit(copy_fd);
}

uint16_t ProgramCopy::Commit(UniqueFd& copy_fd) {
  const int fd = copy_fd.get();
  if (::fsync(fd) != 0) return LastError();
  struct stat original {};
  // Keeps the owner and group where the storer may set them; otherwise the storer owns the file.
  if (::stat(original_.c_str(), &original) == 0 &&
      ::fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) {
    return LastError();
  }
  if (::fchmod(fd, mode_) != 0) return LastError();
  if (name_.empty()) {
    if (const int name_error = NameProgramCopyFile(fd, original_, name_); name_error != 0) {
      return DosErrorFromErrno(name_error);
    }
  }
  if (const int close_error = copy_fd.Close(); close_error != 0) {
    return DosErrorFromErrno(close_error);
  }
  if (::rename(name_.c_str(), original_.c_str()) != 0) return LastError();
  committed_ = true;
  SyncDirectory(original_.parent_path());
  return dos_error::kNone;
}

}  // namespace dkl
