#include "archive_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "file_writer.h"
#include "name_hash.h"
#include "platform/edit_record_form.h"
#include "platform/hostfs/beneath_root.h"
#include "platform/hostfs/dos_drives.h"
#include "platform/posix/full_io.h"
#include "platform/test_points.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTemporaryMark = ".~";

// How long a tool waits for the archive's lock: enough for another run's edit of an archive to
// end, never so long that a program holding the lock for good holds up the walk.
constexpr std::chrono::milliseconds kLockWait{5000};
constexpr std::chrono::milliseconds kFirstLockPause{10};
constexpr std::chrono::milliseconds kLongestLockPause{250};

// Takes the archive's lock, trying again with growing pauses until kLockWait has passed. False
// only when another holds it all that time; a file system without locks lets the edit go on, as
// a lock it cannot take would keep no one apart anyway.
bool LockInTime(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  std::chrono::milliseconds pause = kFirstLockPause;
  while (RetryOnEintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestLockPause);
  }
  return true;
}

std::string ErrorText(int error) {
  return strerror(error);
}

// Why a file of `mode` may not be written, as an open for writing failed with `error`.
Failure NotWritable(mode_t mode, int error) {
  if (error == EROFS) {
    return {FailureKind::kWriteFailed, "is on a read-only disk: " + ErrorText(error),
            "on a read-only disk"};
  }
  Failure failure = WriteFailure("may not be changed", error);
  if ((mode & 0222) == 0) {
    failure.reason = std::string(refusal_reason::kReadOnly);
  } else if (error == EACCES || error == EPERM) {
    failure.reason = std::string(refusal_reason::kNotWritableByThisUser);
  }
  return failure;
}

// "." + the archive's name, cut, + "." + a hash of the whole name + ".~dkltmp": hidden from DOS
// searches, and not "*.ZIP", so a drive walk never takes it for an archive. One name for each
// archive, made only under the archive's lock, so what a killed run left is found by its name,
// without reading the whole folder (a folder of thousands of archives would be read three times
// for each of them). The cut keeps it within a host name's 255 bytes whatever the archive's
// name; names that share the kept part are told apart by the hash.
constexpr std::size_t kTemporaryNameKept = 128;

// At most `limit` bytes of the name, never ending inside a UTF-8 character.
std::string_view KeptPart(std::string_view name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::size_t cut = limit;
  const auto continues = [&](std::size_t at) {
    return (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
  };
  // A character is at most 4 bytes; bytes that are no UTF-8 are cut anywhere.
  for (int back = 0; back < 3 && cut > 0 && continues(cut); ++back) --cut;
  if (continues(cut)) cut = limit;
  return name.substr(0, cut);
}

}  // namespace

std::string TemporaryNameFor(std::string_view archive_name) {
  std::string name = ".";
  name += KeptPart(archive_name, kTemporaryNameKept);
  name += '.';
  name += HexDigits(NameHash(archive_name));
  name += kTemporaryMark;
  name += "dkltmp";
  return name;
}

namespace {

void RemoveLeftovers(int directory_fd, const std::string& name) {
  unlinkat(directory_fd, TemporaryNameFor(name).c_str(), 0);
}

// Extended attributes (the DOS attribute bits among them, ACLs) follow the archive; those the
// filesystem or our privileges refuse are left behind, as a copy would leave them.
void CopyExtendedAttributes(int from, int to) {
  const ssize_t list_bytes = flistxattr(from, nullptr, 0);
  if (list_bytes <= 0) return;
  std::string names(static_cast<std::size_t>(list_bytes), '\0');
  const ssize_t got = flistxattr(from, names.data(), names.size());
  if (got <= 0) return;
  names.resize(static_cast<std::size_t>(got));
  std::string value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    const ssize_t value_bytes = fgetxattr(from, name.c_str(), nullptr, 0);
    if (value_bytes < 0) continue;
    value.resize(static_cast<std::size_t>(value_bytes));
    const ssize_t read = fgetxattr(from, name.c_str(), value.data(), value.size());
    if (read < 0) continue;
    fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(read), 0);
  }
}

// The name the open file has now, links resolved: the kernel knows it, so one look-up in /proc
// replaces a walk over every folder of the path. Without /proc the path is walked.
fs::path RealPathOf(int fd, const fs::path& path) {
  std::error_code error;
  fs::path real = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  if (error || !real.is_absolute()) real = fs::canonical(path, error);
  return error ? fs::path() : real;
}

Failure OpenFailure(int error) {
  if (error == ENOENT || error == ENOTDIR) return {FailureKind::kNotFound, "not found"};
  // A link inside a drive is refused as one met at rest is.
  if (error == ELOOP) return {FailureKind::kBadArchive, "is not a file"};
  return {FailureKind::kReadFailed, "cannot be read: " + ErrorText(error)};
}

// An open that meets another run's edit in place, under a write lease, fails at once with
// EWOULDBLOCK, as the archive is opened without blocking; it waits for that edit, which holds its
// lease for milliseconds (and the kernel takes it away after lease-break-time, 45 s by default).
constexpr auto kLeaseWaitStep = std::chrono::milliseconds(2);
constexpr int kLeaseWaitSteps = 30'000;

int OpenWaitingForLeases(int folder, const char* name, int flags) {
  for (int step = 0;; ++step) {
    const int fd = openat(folder, name, flags);
    if (fd >= 0 || errno != EWOULDBLOCK || step == kLeaseWaitSteps) return fd;
    std::this_thread::sleep_for(kLeaseWaitStep);
  }
}

// The archive opened for reading, with its folder (O_PATH) and its name there.
struct OpenedName {
  UniqueFd fd;
  UniqueFd folder;
  std::string name;
};

// Inside a drive mounted by name (the tools learn the mounts from DEKLUTR_DRIVE_<L>, as the
// program set them): the folder beneath the drive's root, then the archive in it, no link
// followed. Nothing when no such drive holds `path`.
std::optional<Result<OpenedName>> OpenBeneathDrive(const fs::path& path) {
  const DosDrives drives = DosDrives::FromEnvironment();
  const std::optional<uint8_t> drive = drives.Holding(path);
  if (!drive || !drives.MountedByName(*drive)) return std::nullopt;
  const auto parts = PartsBeneath(*drives.Root(*drive), path);
  if (!parts || parts->empty()) return std::nullopt;
  const UniqueFd root(OpenRootFolder(*drives.Root(*drive)));
  if (!root.valid()) return Result<OpenedName>(OpenFailure(errno));
  OpenedName opened;
  opened.folder = UniqueFd(OpenParentBeneath(root.get(), *parts, O_PATH));
  if (!opened.folder.valid()) return Result<OpenedName>(OpenFailure(errno));
  opened.name = parts->back();
  opened.fd =
      UniqueFd(OpenWaitingForLeases(opened.folder.get(), opened.name.c_str(),
                                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!opened.fd.valid()) return Result<OpenedName>(OpenFailure(errno));
  return Result<OpenedName>(std::move(opened));
}

// Run by hand: links followed, and the archive is the file they lead to, in its own folder.
Result<OpenedName> OpenFollowingLinks(const fs::path& path) {
  OpenedName opened;
  opened.fd = UniqueFd(
      OpenWaitingForLeases(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!opened.fd.valid()) return OpenFailure(errno);
  const fs::path real = RealPathOf(opened.fd.get(), path);
  if (real.empty()) return OpenFailure(ENOENT);
  opened.folder = UniqueFd(open(real.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!opened.folder.valid()) return OpenFailure(errno);
  opened.name = real.filename().string();
  return opened;
}

}  // namespace

Result<ArchiveFile> ArchiveFile::Open(const fs::path& path, Leftovers leftovers) {
  // Another run may replace the archive between our open and our lock; then the lock is on a
  // file that no longer has the name, and we start again on the new one.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // Where the tool once checked the name and then opened it again.
    ReachTestPoint(TestPoint::kToolOpen, [&] { return path.native(); });
    std::optional<Result<OpenedName>> beneath = OpenBeneathDrive(path);
    Result<OpenedName> opened = beneath ? std::move(*beneath) : OpenFollowingLinks(path);
    if (!opened.ok()) return opened.failure();
    OpenedName& name = opened.value();
    struct stat held {};
    if (fstat(name.fd.get(), &held) != 0) return OpenFailure(errno);
    if (S_ISDIR(held.st_mode)) return Failure{FailureKind::kBadArchive, "is a directory"};
    if (!S_ISREG(held.st_mode)) return Failure{FailureKind::kBadArchive, "is not a file"};
    if (!LockInTime(name.fd.get())) {
      return Failure{FailureKind::kInUse, "is in use by another program (it holds the lock)",
                     std::string(refusal_reason::kInUse)};
    }
    struct stat named {};
    if (fstatat(name.folder.get(), name.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      continue;
    }
    ArchiveFile file;
    file.fd_ = std::move(name.fd);
    file.status_ = held;
    file.directory_fd_ = std::move(name.folder);
    file.name_ = std::move(name.name);
    if (leftovers == Leftovers::kRemove) RemoveLeftovers(file.directory_fd(), file.name_);
    return file;
  }
  return Failure{FailureKind::kReadFailed, "keeps changing while it is opened"};
}

Result<UniqueFd> ArchiveFile::OpenForWriting() const {
  // No write bit at all: read-only for every user, root included.
  if ((status_.st_mode & 0222) == 0) return NotWritable(status_.st_mode, EACCES);
  UniqueFd writable(
      openat(directory_fd(), name_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (!writable.valid()) return NotWritable(status_.st_mode, errno);
  // The name is ours while we hold the lock, but a file put in its place by something else
  // must not be edited as if it were the archive we read.
  struct stat opened {};
  if (fstat(writable.get(), &opened) != 0 || opened.st_ino != status_.st_ino ||
      opened.st_dev != status_.st_dev) {
    return WriteFailure("may not be changed", EBUSY);
  }
  return writable;
}

Status ArchiveFile::HoldForWriting() {
  Result<UniqueFd> writable = OpenForWriting();
  if (!writable.ok()) return writable.failure();
  // The read-only descriptor goes, and its lock with it: one file takes only one of our locks.
  fd_ = std::move(writable.value());
  struct stat now {};
  if (flock(fd_.get(), LOCK_EX | LOCK_NB) != 0 || fstat(fd_.get(), &now) != 0 ||
      now.st_size != status_.st_size || now.st_ctim.tv_sec != status_.st_ctim.tv_sec ||
      now.st_ctim.tv_nsec != status_.st_ctim.tv_nsec) {
    return Failure{FailureKind::kWriteFailed,
                   "changed while it was opened for its edit, so it is left as it is"};
  }
  return Success();
}

Status CheckWritable(const ArchiveFile& archive) {
  if ((archive.status().st_mode & 0222) == 0) return NotWritable(archive.status().st_mode, EACCES);
  if (faccessat(archive.directory_fd(), archive.name().c_str(), W_OK,
                AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    return NotWritable(archive.status().st_mode, errno);
  }
  return Success();
}

void KeepFileTimes(int fd, const struct stat& original) {
  const struct timespec times[2] = {original.st_atim, original.st_mtim};
  futimens(fd, times);
}

Result<Replacement> Replacement::Create(const ArchiveFile& archive) {
  if (Status writable = CheckWritable(archive); !writable.ok()) return writable.failure();
  Replacement replacement;
  replacement.file_name_ = archive.name();
  // The folder the archive was opened in, not whatever its path names by now.
  replacement.directory_fd_ =
      UniqueFd(openat(archive.directory_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!replacement.directory_fd_.valid()) {
    return WriteFailure("cannot be changed in its folder", errno);
  }

  // An unnamed file vanishes by itself if the run is killed; it gets its name just before the
  // rename. Naming it goes through /proc, so without /proc the file is named from the start.
  if (access("/proc/self/fd", X_OK) == 0) {
    replacement.fd_ = UniqueFd(
        openat(replacement.directory_fd_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (replacement.fd_.valid()) return replacement;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      return WriteFailure("cannot be changed in its folder", errno);
    }
  }
  // The archive is locked, so a file of this name is a leftover, removed at the open; one made
  // since is gone the moment after.
  const std::string name = TemporaryNameFor(replacement.file_name_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    replacement.fd_ = UniqueFd(openat(replacement.directory_fd_.get(), name.c_str(),
                                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (replacement.fd_.valid()) {
      replacement.temp_name_ = name;
      return replacement;
    }
    if (errno != EEXIST) return WriteFailure("cannot be changed in its folder", errno);
    unlinkat(replacement.directory_fd_.get(), name.c_str(), 0);
  }
  return WriteFailure("cannot be changed in its folder", EEXIST);
}

Replacement::~Replacement() {
  // A moved-from replacement holds no folder; a committed one has no temporary name left.
  if (!committed_ && !temp_name_.empty() && directory_fd_.valid()) {
    unlinkat(directory_fd_.get(), temp_name_.c_str(), 0);
  }
}

Status Replacement::Name() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  const std::string name = TemporaryNameFor(file_name_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (linkat(AT_FDCWD, self.c_str(), directory_fd_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_name_ = name;
      return Success();
    }
    if (errno != EEXIST) return WriteFailure("could not be written", errno);
    unlinkat(directory_fd_.get(), name.c_str(), 0);
  }
  return WriteFailure("could not be written", EEXIST);
}

Status Replacement::Commit(const ArchiveFile& archive, bool durable) {
  const struct stat& original = archive.status();
  // The owner can be kept only with privilege; without it the group is kept where we may.
  if (geteuid() == 0) {
    if (fchown(fd_.get(), original.st_uid, original.st_gid) != 0) {
      return WriteFailure("could not keep its owner", errno);
    }
  } else if (fchown(fd_.get(), static_cast<uid_t>(-1), original.st_gid) != 0) {
    // Not a member of the archive's group: the new file keeps ours.
  }
  CopyExtendedAttributes(archive.fd(), fd_.get());
  // Last, because a change of owner clears the set-id bits.
  if (fchmod(fd_.get(), original.st_mode & 07777) != 0) {
    return WriteFailure("could not keep its permissions", errno);
  }
  KeepFileTimes(fd_.get(), original);
  if (durable && fsync(fd_.get()) != 0) return WriteFailure("could not be written", errno);
  if (temp_name_.empty()) {
    if (Status named = Name(); !named.ok()) return named;
  }
  // The lost-update test replaces the archive while a run is held here.
  ReachTestPoint(TestPoint::kBeforeRename);
  // The lock keeps our own tools out, but another writer may have put a new file under the name
  // since we read it (an archiver that writes a copy and renames it, a download): renaming over
  // it would lose that writer's work. The new file goes, the other one stays.
  struct stat named {};
  if (fstatat(directory_fd_.get(), file_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != original.st_dev || named.st_ino != original.st_ino) {
    return Failure{FailureKind::kWriteFailed,
                   "was replaced by another program while it was edited; it is left as that "
                   "program wrote it"};
  }
  if (renameat(directory_fd_.get(), temp_name_.c_str(), directory_fd_.get(), file_name_.c_str()) !=
      0) {
    return WriteFailure("could not be replaced", errno);
  }
  committed_ = true;
  // The rename itself is made durable; a failure here no longer puts the archive at risk.
  if (durable) fsync(directory_fd_.get());
  return Success();
}

}  // namespace dkl::tools
