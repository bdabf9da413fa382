#include "preview_copy.h"

#include <fcntl.h>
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

// The texts are those of a real run's refusals (archive_file.cpp), so a preview says the same.
Status CheckFileWritable(const ArchiveFile& original) {
  // No write bit at all: read-only for every user, root included.
  if ((original.status().st_mode & 0222) == 0) return WriteFailure("may not be changed", EACCES);
  if (faccessat(original.directory_fd(), original.name().c_str(), W_OK,
                AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == EROFS) return WriteFailure("is on a read-only disk", errno);
    return WriteFailure("may not be changed", errno);
  }
  return Success();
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
  const Status copied =
      CopyKeepingHoles(original.fd(), 0, static_cast<uint64_t>(now.st_size), out.get());
  if (!copied.ok() || renameat(fd_.get(), part.c_str(), fd_.get(), name.c_str()) != 0) {
    const int error = copied.ok() ? errno : 0;
    unlinkat(fd_.get(), part.c_str(), 0);
    if (!copied.ok()) return FolderFailure(path_, "cannot take a copy: " + copied.failure().text);
    return FolderFailure(path_, std::string("cannot take a copy: ") + strerror(error));
  }
  return path_ / name;
}

Status CheckEditableInPlace(const ArchiveFile& original) {
  return CheckFileWritable(original);
}

Status CheckReplaceable(const ArchiveFile& original) {
  if (Status writable = CheckFileWritable(original); !writable.ok()) return writable;
  // A new version is made in the folder: it needs writing and entering.
  if (faccessat(original.directory_fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return WriteFailure("cannot be changed in its folder", errno);
  }
  return Success();
}

}  // namespace dkl::tools
