#include "platform/host/host_preview_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderPrefix = "deklutr-preview-";
// A folder another preview's clearing took between its making and its lock is made again.
constexpr int kMakeAttempts = 4;

bool Inside(const fs::path& root, const fs::path& path) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder `name` in `base` opened and locked, when it is this user's and its lock is free.
UniqueFd LockFreeFolder(int base_fd, const char* name) {
  UniqueFd folder(::openat(base_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat status {};
  if (!folder.valid() || ::fstat(folder.get(), &status) != 0 || status.st_uid != ::geteuid() ||
      ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
    return UniqueFd();
  }
  return folder;
}

// Removes `name` in the folder `folder_fd` and, for a folder, all it holds, each entry reached
// from its folder's descriptor without following a link (a link itself goes, not its target).
void RemoveTreeAt(int folder_fd, const char* name) {
  if (::unlinkat(folder_fd, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int inner = ::openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return;
  if (DIR* listing = ::fdopendir(inner)) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
    }
    for (const std::string& entry_name : names) RemoveTreeAt(::dirfd(listing), entry_name.c_str());
    ::closedir(listing);
  } else {
    ::close(inner);
  }
  ::unlinkat(folder_fd, name, AT_REMOVEDIR);
}

std::string ErrorText(int error) {
  return std::generic_category().message(error);
}

}  // namespace

WorkingFolder& WorkingFolder::operator=(WorkingFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

bool WorkingFolder::Make() const {
  return !path_.empty() && ::mkdir(path_.c_str(), 0700) == 0;
}

void WorkingFolder::Remove() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
  path_.clear();
}

std::optional<std::string> UnsafeBaseReason(int base_fd) {
  struct stat status {};
  if (::fstat(base_fd, &status) != 0) {
    return "cannot be used: " + ErrorText(errno);
  }
  // Another user's folder, or a shared one without the sticky bit, lets others remove or replace
  // what the preview puts there.
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    return "belongs to another user";
  }
  if ((status.st_mode & 022) != 0 && (status.st_mode & S_ISVTX) == 0) {
    return "may be written by other users and is not sticky";
  }
  return std::nullopt;
}

void ClearLeftPreviewFolders(int base_fd) {
  const int listed = ::dup(base_fd);  // closedir closes the descriptor it lists
  if (listed < 0) return;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return;
  }
  std::vector<std::string> left;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(kFolderPrefix)) left.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : left) {
    const UniqueFd folder = LockFreeFolder(base_fd, name.c_str());
    if (!folder.valid()) continue;
    // Held now, so no preview starts to use it while it goes.
    RemoveTreeAt(base_fd, name.c_str());
  }
}

HostPreviewFolder::HostPreviewFolder(HostPreviewFolder&& other) noexcept
    : base_(std::move(other.base_)), path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
  other.path_.clear();
}

HostPreviewFolder::~HostPreviewFolder() {
  if (path_.empty()) return;
  std::error_code error;
  fs::remove_all(path_, error);
}

std::variant<HostPreviewFolder, std::string> HostPreviewFolder::Make(
    const std::optional<fs::path>& walked_root) {
  std::vector<fs::path> bases;
  if (const char* variable = std::getenv("TMPDIR"); variable != nullptr && variable[0] == '/') {
    bases.emplace_back(variable);
  }
  bases.emplace_back("/tmp");
  std::string why = "every temporary folder lies in the walked drive; set TMPDIR to one outside";
  for (const fs::path& base : bases) {
    const std::string source = bases.size() > 1 && base != "/tmp" ? "TMPDIR " : "";
    std::error_code error;
    const fs::path real = fs::canonical(base, error);
    if (error || (walked_root && Inside(*walked_root, real))) continue;
    // The base is checked, cleared and checked against what is made in it through one
    // descriptor, so a name swapped meanwhile changes none of that.
    const UniqueFd base_fd(::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const auto unsafe = base_fd.valid()
                            ? UnsafeBaseReason(base_fd.get())
                            : std::optional<std::string>("cannot be used: " + ErrorText(errno));
    if (unsafe)
      return source + real.native() + " " + *unsafe + "; set TMPDIR to a folder of your own";
    ClearLeftPreviewFolders(base_fd.get());
    for (int attempt = 0; attempt < kMakeAttempts; ++attempt) {
      std::string folder = (real / (std::string(kFolderPrefix) + "XXXXXX")).native();
      if (::mkdtemp(folder.data()) == nullptr) {
        why = "cannot make a folder in " + real.native() + ": " + ErrorText(errno);
        break;
      }
      HostPreviewFolder made;
      made.base_ = base;
      made.path_ = folder;
      made.lock_ =
          UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      struct stat held {};
      struct stat named {};
      if (made.lock_.valid() && ::flock(made.lock_.get(), LOCK_EX | LOCK_NB) == 0 &&
          ::fstat(made.lock_.get(), &held) == 0 &&
          ::fstatat(base_fd.get(), fs::path(folder).filename().c_str(), &named,
                    AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(held, named)) {
        return made;
      }
      made.path_.clear();  // another preview's clearing has it, or had it
    }
  }
  return why;
}

WorkingFolder HostPreviewFolder::MakeWorkingFolder() const {
  std::string folder = (path_ / "archive-XXXXXX").native();
  if (::mkdtemp(folder.data()) == nullptr) return WorkingFolder();
  return WorkingFolder(folder);
}

WorkingFolder HostPreviewFolder::NameWorkingFolder(uint64_t job) const {
  // No name mkdtemp gives (archive-XXXXXX, letters and digits) has a second dash.
  return WorkingFolder(path_ / ("archive-job-" + std::to_string(job)));
}

std::optional<uint64_t> HostPreviewFolder::FreeBytes() const {
  struct statvfs status {};
  if (::statvfs(path_.c_str(), &status) != 0) return std::nullopt;
  return static_cast<uint64_t>(status.f_bavail) * status.f_frsize;
}

}  // namespace dkl
