#include "preview_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "file_writer.h"
#include "name_hash.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;

Failure FolderFailure(const fs::path& folder, std::string why) {
  return {FailureKind::kWriteFailed, "preview folder " + folder.string() + " " + why};
}

}  // namespace

std::optional<Result<PreviewFolder>> PreviewFolder::FromEnvironment() {
  const char* const value = std::getenv(kPreviewFolderVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return Open(value);
}

Result<PreviewFolder> PreviewFolder::Open(const fs::path& folder) {
  PreviewFolder preview;
  preview.path_ = folder;
  preview.fd_ = UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!preview.fd_.valid()) {
    return FolderFailure(folder, std::string("cannot be opened: ") + strerror(errno));
  }
  // Copies are found again by name: in a folder others may write to, a name could be planted.
  struct stat status {};
  if (fstat(preview.fd_.get(), &status) != 0 || status.st_uid != geteuid() ||
      (status.st_mode & 022) != 0) {
    return FolderFailure(folder, "is not a private folder of this user");
  }
  return preview;
}

std::string WorkingCopyName(const struct stat& archive, const struct stat& folder,
                            std::string_view name) {
  return HexDigits(archive.st_dev) + "-" + HexDigits(archive.st_ino) + "-" +
         HexDigits(folder.st_dev) + "-" + HexDigits(folder.st_ino) + "-" +
         HexDigits(NameHash(name)) + ".zip";
}

Result<fs::path> PreviewFolder::WorkingCopyFor(const ArchiveFile& original) const {
  struct stat folder {};
  if (fstat(original.directory_fd(), &folder) != 0) {
    return Failure{FailureKind::kReadFailed,
                   std::string("cannot be read in its folder: ") + strerror(errno)};
  }
  const std::string name = WorkingCopyName(original.status(), folder, original.name());
  struct stat present {};
  if (fstatat(fd_.get(), name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(present.st_mode)) return FolderFailure(path_, "holds a strange " + name);
    return path_ / name;
  }
  if (errno != ENOENT)
    return FolderFailure(path_, std::string("cannot be read: ") + strerror(errno));

  // A tool killed while copying leaves only the part, never a copy that is not whole.
  const std::string part = name + ".part";
  unlinkat(fd_.get(), part.c_str(), 0);
  const UniqueFd out(
      openat(fd_.get(), part.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!out.valid())
    return FolderFailure(path_, std::string("cannot be written: ") + strerror(errno));
  struct stat now {};
  if (fstat(original.fd(), &now) != 0) {
    return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
  }
  // Only the room the archive takes: a reflink where the file system shares blocks between
  // files, else its data with its holes (a 1 GiB sparse archive is no 1 GiB copy).
  const Status copied =
      ioctl(out.get(), FICLONE, original.fd()) == 0
          ? Success()
          : CopyKeepingHoles(original.fd(), 0, static_cast<uint64_t>(now.st_size), out.get());
  if (!copied.ok() || renameat(fd_.get(), part.c_str(), fd_.get(), name.c_str()) != 0) {
    const int error = copied.ok() ? errno : 0;
    unlinkat(fd_.get(), part.c_str(), 0);
    if (!copied.ok()) {
      Failure failure = FolderFailure(path_, "cannot take a copy: " + copied.failure().text);
      failure.reason = copied.failure().reason;
      return PreviewFailure(std::move(failure));
    }
    return FolderFailure(path_, std::string("cannot take a copy: ") + strerror(error));
  }
  return path_ / name;
}

Failure PreviewFailure(Failure failure) {
  // Nothing but the preview folder is written in a preview.
  if (failure.reason == kDiskFullReason)
    failure.reason = std::string(refusal_reason::kPreviewFolderFull);
  return failure;
}

Status CheckEditableInPlace(const ArchiveFile& original) {
  return CheckWritable(original);
}

Status CheckReplaceable(const ArchiveFile& original) {
  if (Status writable = CheckWritable(original); !writable.ok()) return writable;
  // A new version is made in the folder: it needs writing and entering.
  if (faccessat(original.directory_fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return WriteFailure("cannot be changed in its folder", errno);
  }
  return Success();
}

}  // namespace dkl::tools
