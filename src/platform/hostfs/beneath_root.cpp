/*
 * Opens a list of host names below an already open root descriptor, following no symbolic link and
 * never climbing above that root. OpenBeneath checks the names first, then hands them to the
 * kernel's single-call walk, and turns to the part-by-part walk when asked to or when the kernel
 * reports ENOSYS. OpenParentBeneath drops the last name and goes the same way. Failures come back
 * as -1 with errno set, so the cleanup on the way out has to leave errno alone.
 */
#include "platform/hostfs/beneath_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dkl {

namespace fs = std::filesystem;

namespace {

// An empty list passes, since it names the root itself. The step-by-step walk relies on this
// check: O_NOFOLLOW refuses links but would let openat climb through "..".
bool StaysBeneath(std::span<const std::string> parts) {
  return std::none_of(parts.begin(), parts.end(), [](const std::string& part) {
    return part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos;
  });
}

// Closes without losing the errno of the failure being reported.
void CloseKeepingErrno(int fd) {
  const int error = errno;
  ::close(fd);
  errno = error;
}

// The path starts as ".", so no parts opens the root and {"A", "B"} becomes "./A/B", relative to
// root_fd.
int OpenByKernel(int root_fd, std::span<const std::string> parts, int flags, mode_t mode) {
  std::string path = ".";
  for (const std::string& part : parts) path += "/" + part;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
  // The kernel takes a mode only with O_CREAT or O_TMPFILE.
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  long fd = 0;
  do {
    fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof(how));
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// ELOOP for a link met where a folder or a file was asked for, as the kernel's walk says it.
int LinkAsLoop(int folder, const std::string& part) {
  const int error = errno;
  struct stat info {};
  errno = ::fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)
              ? ELOOP
              : error;
  return -1;
}

// The walk holds one folder descriptor at a time and opens the next name relative to it, so
// renaming a folder already passed cannot redirect it.
int OpenStepByStep(int root_fd, std::span<const std::string> parts, int flags, mode_t mode) {
  if (parts.empty()) return ::openat(root_fd, ".", flags | O_CLOEXEC, mode);
  int folder = root_fd;
  // Closes the folder reached so far, but never root_fd, which belongs to the caller.
  const auto leave = [&](int result) {
    if (folder != root_fd) CloseKeepingErrno(folder);
    return result;
  };
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int next =
        ::openat(folder, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // With O_DIRECTORY and O_NOFOLLOW a link fails as ENOTDIR, just as a plain file does, so a
    // second look tells the two apart.
    if (next < 0) return leave(errno == ENOTDIR ? LinkAsLoop(folder, parts[i]) : -1);
    // The old folder can go now that the next one is open; on the first pass it is root_fd and
    // stays open.
    leave(0);
    folder = next;
  }
  const std::string& last = parts.back();
  const int fd = ::openat(folder, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return leave(errno == ENOTDIR ? LinkAsLoop(folder, last) : -1);
  // O_PATH | O_NOFOLLOW opens a link itself.
  struct stat info {};
  if ((flags & O_PATH) != 0 && (::fstat(fd, &info) != 0 || S_ISLNK(info.st_mode))) {
    ::close(fd);
    errno = ELOOP;
    return leave(-1);
  }
  return leave(fd);
}

}  // namespace

int OpenBeneath(int root_fd, std::span<const std::string> parts, int flags, mode_t mode,
                BeneathWay way) {
  if (!StaysBeneath(parts)) {
    errno = EXDEV;
    return -1;
  }
  if (way == BeneathWay::kKernel) {
    const int fd = OpenByKernel(root_fd, parts, flags, mode);
    // Any error other than ENOSYS is the kernel's answer about the path and is returned as it is.
    if (fd >= 0 || errno != ENOSYS) return fd;
  }
  return OpenStepByStep(root_fd, parts, flags, mode);
}

// The root has no parent within reach, so an empty list is refused before the subtraction below
// could wrap. One part leaves an empty list, which opens the root.
int OpenParentBeneath(int root_fd, std::span<const std::string> parts, int folder_flags,
                      BeneathWay way) {
  if (parts.empty()) {
    errno = EXDEV;
    return -1;
  }
  return OpenBeneath(root_fd, parts.first(parts.size() - 1), folder_flags | O_DIRECTORY, 0, way);
}

int OpenRootFolder(const fs::path& root) {
  return ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Compares whole path elements, so "/srv/game" does not hold "/srv/games". With root "/srv/games",
// the path "/srv/games/a/b" gives {"a", "b"}, and the root itself gives an empty list.
std::optional<std::vector<std::string>> PartsBeneath(const fs::path& root, const fs::path& path) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  // A root with a trailing slash ("/") ends with an empty element.
  if (root_end != root.end() && !(std::next(root_end) == root.end() && root_end->empty())) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  for (; path_at != path.end(); ++path_at) {
    if (path_at->empty()) continue;
    parts.push_back(path_at->native());
  }
  return parts;
}

}  // namespace dkl
