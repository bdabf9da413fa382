#include "platform/hostfs/host_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/dos_names.h"
#include "platform/hostfs/beneath_root.h"
#include "platform/hostfs/dos_errno.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLargestSize = 0xFFFFFFFF;

// Whether a directory entry is one a search lists: a regular file or a directory.
bool IsListedKind(int directory_fd, const dirent& entry) {
  if (entry.d_type == DT_REG || entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(directory_fd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

// The hidden, system and archive bits of a user.DOSATTRIB attribute in its text form ("0x22",
// with or without a trailing NUL), or nothing when there is none or it is in another form.
// `folder` names the entry's folder: its descriptor's name in /proc where there is one, so the
// folder read is the folder listed even if its name has changed meanwhile.
std::optional<uint8_t> ReadDosAttributeXattr(const fs::path& folder, const std::string& host_name) {
  const fs::path path = folder / host_name;
  std::array<char, 64> value{};
  const ssize_t length = ::lgetxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size());
  if (length < 3 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return std::nullopt;
  const std::string text(value.data() + 2, static_cast<std::size_t>(length) - 2);
  char* end = nullptr;
  const unsigned long bits = std::strtoul(text.c_str(), &end, 16);
  if (end == text.c_str()) return std::nullopt;
  return static_cast<uint8_t>(bits &
                              (attribute::kHidden | attribute::kSystem | attribute::kArchive));
}

}  // namespace

namespace {

DosResult<FolderNames> FolderOpenFailure(int error) {
  return {{},
          IsNotThereErrno(error) || error == ELOOP ? dos_error::kPathNotFound
                                                   : DosErrorFromErrno(error)};
}

// The names of the folder open on `directory_fd`, which the listing takes over.
DosResult<FolderNames> ListNamesOfFolder(int directory_fd) {
  // fdopendir takes the descriptor over; closedir closes it.
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(directory_fd), ::closedir);
  if (!stream) {
    const int error = errno;
    ::close(directory_fd);
    return {{}, DosErrorFromErrno(error)};
  }
  FolderNames names;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string_view host_name = entry->d_name;
    if (host_name == "." || host_name == "..") continue;
    if (IsListedKind(directory_fd, *entry)) {
      names.listed.emplace_back(host_name);
    } else {
      names.unlisted.emplace_back(host_name);
    }
  }
  std::sort(names.listed.begin(), names.listed.end(), HostNameLess);
  names.dos_names = AssignDosNames(names.listed);
  return {std::move(names), dos_error::kNone};
}

// The entries of the folder open on `directory_fd` (kept open); `directory` names it for a host
// without /proc.
DosResult<std::vector<DosDirectoryEntry>> ListEntriesOfFolder(int directory_fd,
                                                              const fs::path& directory) {
  const int listing_fd = ::dup(directory_fd);
  if (listing_fd < 0) return {{}, DosErrorFromErrno(errno)};
  auto listed = ListNamesOfFolder(listing_fd);
  if (!listed.ok()) return {{}, listed.error};
  std::vector<DosDirectoryEntry> entries;
  entries.reserve(listed.value.listed.size());
  const fs::path folder = ::access("/proc/self/fd", X_OK) == 0
                              ? fs::path("/proc/self/fd/" + std::to_string(directory_fd))
                              : directory;
  for (std::size_t i = 0; i < listed.value.listed.size(); ++i) {
    const std::string& host_name = listed.value.listed[i];
    struct stat info {};
    // An entry removed since the names were read is not listed; the others keep their names.
    if (::fstatat(directory_fd, host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    DosDirectoryEntry listed_entry;
    listed_entry.device = static_cast<uint64_t>(info.st_dev);
    if (S_ISDIR(info.st_mode)) {
      listed_entry.attributes = attribute::kDirectory;
    } else if (S_ISREG(info.st_mode)) {
      listed_entry.attributes = attribute::kArchive;
      listed_entry.size = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(info.st_size), kLargestSize));
    } else {
      continue;
    }
    // No write bit at all is the read-only attribute for every user, root included.
    if ((info.st_mode & 0222) == 0 ||
        ::faccessat(directory_fd, host_name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0) {
      listed_entry.attributes |= attribute::kReadOnly;
    }
    if (host_name.front() == '.') listed_entry.attributes |= attribute::kHidden;
    if (const auto bits = ReadDosAttributeXattr(folder, host_name)) {
      listed_entry.attributes =
          static_cast<uint8_t>((listed_entry.attributes & ~attribute::kArchive) | *bits);
    }
    listed_entry.name = std::move(listed.value.dos_names[i]);
    listed_entry.host_name = host_name;
    entries.push_back(std::move(listed_entry));
  }
  return {std::move(entries), dos_error::kNone};
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

DosResult<FolderNames> ListDosNames(const fs::path& directory) {
  const int directory_fd = ::open(directory.c_str(), kFolderFlags);
  if (directory_fd < 0) return FolderOpenFailure(errno);
  return ListNamesOfFolder(directory_fd);
}

DosResult<std::vector<DosDirectoryEntry>> ListDosDirectory(const fs::path& directory) {
  const int directory_fd = ::open(directory.c_str(), kFolderFlags);
  if (directory_fd < 0) return {{}, FolderOpenFailure(errno).error};
  auto entries = ListEntriesOfFolder(directory_fd, directory);
  ::close(directory_fd);
  return entries;
}

fs::path HostDirectories::HostPathOf(uint8_t drive, std::span<const std::string> parts) const {
  fs::path host = *drives_.Root(drive);
  for (const std::string& part : parts) host /= part;
  return host;
}

uint16_t HostDirectories::DriveState(uint8_t drive) const {
  const fs::path* root = drives_.Root(drive);
  if (root == nullptr) return dos_error::kInvalidDrive;
  // A drive mounted by name is the folder its root was when first opened (every look-up goes
  // beneath that descriptor): asked of it, not of the root's path again at every look-up.
  if (drives_.MountedByName(drive)) {
    struct stat held {};
    const int root_fd = RootFd(drive);
    return root_fd >= 0 && ::fstat(root_fd, &held) == 0 && held.st_nlink > 0
               ? dos_error::kNone
               : dos_error::kDriveNotReady;
  }
  return IsHostDirectory(*root) ? dos_error::kNone : dos_error::kDriveNotReady;
}

HostDirectories::~HostDirectories() {
  for (const int fd : root_fds_) {
    if (fd >= 0) ::close(fd);
  }
}

int HostDirectories::RootFd(uint8_t drive) const {
  if (root_fds_[drive] < 0) root_fds_[drive] = OpenRootFolder(*drives_.Root(drive));
  return root_fds_[drive];
}

int HostDirectories::OpenInDrive(uint8_t drive, std::span<const std::string> parts, int flags,
                                 mode_t mode) const {
  if (drives_.Root(drive) == nullptr) {
    errno = ENOENT;
    return -1;
  }
  if (!drives_.MountedByName(drive)) {
    return ::open(HostPathOf(drive, parts).c_str(), flags | O_CLOEXEC, mode);
  }
  const int root_fd = RootFd(drive);
  if (root_fd < 0) return -1;
  return OpenBeneath(root_fd, parts, flags, mode, way_);
}

DosResult<FolderNames> HostDirectories::ListNames(uint8_t drive,
                                                  std::span<const std::string> folder) const {
  // A drive opened by host paths is looked at by its path, as it would be opened; one mounted by
  // name through the folder opened beneath its root: its time, then its names.
  struct stat status {};
  if (drives_.Root(drive) != nullptr && !drives_.MountedByName(drive) &&
      ::stat(HostPathOf(drive, folder).c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    if (std::optional<FolderNames> kept = names_cache_.Find(status)) {
      return {std::move(*kept), dos_error::kNone};
    }
  }
  const int directory_fd = OpenInDrive(drive, folder, kFolderFlags);
  if (directory_fd < 0) return FolderOpenFailure(errno);
  const bool looked = ::fstat(directory_fd, &status) == 0;
  if (looked) {
    if (std::optional<FolderNames> kept = names_cache_.Find(status)) {
      ::close(directory_fd);
      return {std::move(*kept), dos_error::kNone};
    }
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  DosResult<FolderNames> listed = ListNamesOfFolder(directory_fd);
  if (looked && listed.ok()) names_cache_.Keep(status, listed.value, now);
  return listed;
}

DosResult<EntryKind> HostDirectories::KindOf(uint8_t drive,
                                             std::span<const std::string> path) const {
  if (path.empty()) return {EntryKind::kDirectory, dos_error::kNone};
  // The entry itself is looked at in its folder, so a link is a link wherever its folder is.
  return KindIn(OpenInDrive(drive, path.first(path.size() - 1), O_PATH | O_DIRECTORY | O_CLOEXEC),
                path.back());
}

DosResult<EntryKind> HostDirectories::KindOfWithoutLinks(uint8_t drive,
                                                         std::span<const std::string> path) const {
  if (path.empty() || drives_.MountedByName(drive)) return KindOf(drive, path);
  if (drives_.Root(drive) == nullptr) return {EntryKind::kNone, dos_error::kNone};
  // The root by its path, as every other look-up in this drive takes it.
  const UniqueFd root(OpenRootFolder(*drives_.Root(drive)));
  return KindIn(root.valid() ? OpenParentBeneath(root.get(), path, O_PATH | O_CLOEXEC, way_) : -1,
                path.back());
}

DosResult<EntryKind> HostDirectories::KindIn(int folder_fd, const std::string& name) {
  struct stat info {};
  if (folder_fd < 0 || ::fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    if (folder_fd >= 0) ::close(folder_fd);
    // A folder on the way that is a link leads nowhere inside the drive.
    if (IsNotThereErrno(error) || error == ELOOP) return {EntryKind::kNone, dos_error::kNone};
    return {EntryKind::kNone, DosErrorFromErrno(error)};
  }
  ::close(folder_fd);
  if (S_ISREG(info.st_mode)) return {EntryKind::kFile, dos_error::kNone};
  if (S_ISDIR(info.st_mode)) return {EntryKind::kDirectory, dos_error::kNone};
  return {EntryKind::kOther, dos_error::kNone};
}

bool HostDirectories::IsDirectory(uint8_t drive, std::span<const std::string> path) const {
  const int directory_fd = OpenInDrive(drive, path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return false;
  ::close(directory_fd);
  return true;
}

DosResult<std::vector<SeamEntry>> HostDirectories::ListEntries(
    uint8_t drive, std::span<const std::string> folder) const {
  if (const uint16_t state = DriveState(drive); state != dos_error::kNone) return {{}, state};
  const int directory_fd = OpenInDrive(drive, folder, kFolderFlags);
  if (directory_fd < 0) return {{}, FolderOpenFailure(errno).error};
  auto listed = ListEntriesOfFolder(directory_fd, HostPathOf(drive, folder));
  ::close(directory_fd);
  if (!listed.ok()) return {{}, listed.error};
  std::optional<uint64_t> root_device;
  struct stat root_info {};
  if (::stat(drives_.Root(drive)->c_str(), &root_info) == 0) {
    root_device = static_cast<uint64_t>(root_info.st_dev);
  }
  std::vector<SeamEntry> entries;
  entries.reserve(listed.value.size());
  uint64_t order = kFirstEntryOrder;
  for (DosDirectoryEntry& listed_entry : listed.value) {
    SeamEntry& entry = entries.emplace_back();
    entry.host_name = std::move(listed_entry.host_name);
    entry.dos_name = std::move(listed_entry.name);
    entry.attributes = listed_entry.attributes;
    entry.size = listed_entry.size;
    entry.order = order++;
    entry.other_file_system = (entry.attributes & attribute::kDirectory) != 0 && root_device &&
                              listed_entry.device != *root_device;
  }
  return {std::move(entries), dos_error::kNone};
}

}  // namespace dkl
