#include "platform/host/drive_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/full_io.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr int kLockTries = 3;

// The lock folder opened through no link, made 0700 when missing; refused (with the reason in
// `note`) unless it belongs to this user and no one else may write it: another who could would
// swap the lock file and walk the drive at the same time.
UniqueFd OpenLockFolder(const fs::path& folder, std::string& note) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    note = "cannot make " + folder.native() + ": " + std::strerror(errno);
    return UniqueFd();
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
    note = "cannot open " + folder.native() + ": " + std::strerror(errno);
    return UniqueFd();
  }
  if (info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
    note = folder.native() + " is not this user's own folder (owner " +
           std::to_string(info.st_uid) + ", or writable by others)";
    return UniqueFd();
  }
  return fd;
}

// The process that holds the lock, or nothing when it has just been let go.
std::optional<pid_t> Holder(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
  return lock.l_pid;
}

}  // namespace

std::optional<fs::path> DriveLockFolder(uid_t user) {
  if (user == 0) return fs::path("/run/deklutr");
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    return fs::path(runtime) / "deklutr";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  // The cache folder is made as the user's other programs make it.
  const fs::path cache = fs::path(home) / ".cache";
  ::mkdir(cache.c_str(), 0700);
  return cache / "deklutr";
}

DriveLock LockDrive(int root) {
  DriveLock result;
  struct stat drive {};
  if (::fstat(root, &drive) != 0) return result;
  const auto folder_path = DriveLockFolder(::geteuid());
  if (!folder_path) {
    result.note = "no folder for the drive's lock (HOME is unset)";
    return result;
  }
  const UniqueFd folder = OpenLockFolder(*folder_path, result.note);
  if (!folder.valid()) return result;
  char name[64];
  std::snprintf(name, sizeof name, "drive-%llx-%llx", static_cast<unsigned long long>(drive.st_dev),
                static_cast<unsigned long long>(drive.st_ino));
  UniqueFd file(
      ::openat(folder.get(), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    result.note = "cannot open the drive's lock " + (*folder_path / name).native();
    return result;
  }
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (RetryOnEintr([&] { return ::fcntl(file.get(), F_SETLK, &lock); }) == 0) {
      result.outcome = DriveLock::Outcome::kHeld;
      result.file = std::move(file);
      return result;
    }
    if (errno != EAGAIN && errno != EACCES) return result;  // no locks here: walked unheld
    result.holder = Holder(file.get());
    if (result.holder) {
      result.outcome = DriveLock::Outcome::kBusy;
      return result;
    }
  }
  result.outcome = DriveLock::Outcome::kBusy;
  return result;
}

}  // namespace dkl
