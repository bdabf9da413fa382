#include "platform/hostfs/list_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/hostfs/beneath_root.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool OwnedByUserOrRoot(const struct stat& status, uid_t user) {
  return status.st_uid == user || status.st_uid == 0;
}

bool WritableByOthers(const struct stat& status) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

OpenedListFile Missing(int error) {
  OpenedListFile opened;
  opened.missing_error = error;
  return opened;
}

OpenedListFile Refused(std::string why) {
  OpenedListFile opened;
  opened.refusal = std::move(why);
  return opened;
}

// What an open that failed means: a link or a socket is there but may not be used; anything
// else leaves the file missing, as a plain open always did.
OpenedListFile OpenFailure(int error, bool at_name) {
  if (error == ELOOP) {
    return Refused(at_name ? "a symbolic link" : "reached through a symbolic link");
  }
  if (error == EXDEV) return Refused("outside its drive");
  if (error == ENXIO) return Refused("not a regular file");
  return Missing(error);
}

OpenedListFile Checked(UniqueFd fd, const std::optional<struct stat>& folder) {
  struct stat file {};
  if (::fstat(fd.get(), &file) != 0) return Missing(errno);
  if (auto problem = ListFileProblem(file, folder, ::geteuid())) return Refused(*problem);
  // Opened without blocking so a FIFO could not hold the open; a regular file reads as ever.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Missing(errno);
  OpenedListFile opened;
  opened.fd = std::move(fd);
  return opened;
}

// Beneath the root of the drive mounted by name that holds the path, through no link.
OpenedListFile OpenInSharedDrive(const fs::path& root, const std::vector<std::string>& parts) {
  const UniqueFd root_fd(OpenRootFolder(root));
  if (!root_fd.valid()) return Missing(errno);
  const UniqueFd folder_fd(OpenParentBeneath(root_fd.get(), parts, O_PATH));
  if (!folder_fd.valid()) return OpenFailure(errno, false);
  struct stat folder {};
  if (::fstat(folder_fd.get(), &folder) != 0) return Missing(errno);
  UniqueFd fd(::openat(folder_fd.get(), parts.back().c_str(), kReadFlags | O_NOFOLLOW));
  if (!fd.valid()) return OpenFailure(errno, true);
  return Checked(std::move(fd), folder);
}

}  // namespace

std::optional<std::string> ListFileProblem(const struct stat& file,
                                           const std::optional<struct stat>& folder, uid_t user) {
  if (!S_ISREG(file.st_mode)) return "not a regular file";
  if (folder && file.st_nlink != 1) {
    return "has " + std::to_string(file.st_nlink) + " names (hard links)";
  }
  if (file.st_size > kListFileByteLimit) {
    return "larger than " + std::to_string(kListFileByteLimit / 1024) + " KiB";
  }
  if (!folder) return std::nullopt;
  if (!OwnedByUserOrRoot(file, user)) return "owned by another user";
  if (WritableByOthers(file)) return "writable by group or others";
  if (!OwnedByUserOrRoot(*folder, user)) return "in a folder owned by another user";
  if (WritableByOthers(*folder)) return "in a folder writable by group or others";
  return std::nullopt;
}

OpenedListFile OpenListFile(const DosDrives& drives, const fs::path& host_path) {
  const std::optional<uint8_t> drive = drives.Holding(host_path);
  if (drive && drives.MountedByName(*drive)) {
    const auto parts = PartsBeneath(*drives.Root(*drive), host_path);
    if (parts && !parts->empty()) return OpenInSharedDrive(*drives.Root(*drive), *parts);
    if (parts) return Refused("not a regular file");  // the drive's root itself
  }
  UniqueFd fd(::open(host_path.c_str(), kReadFlags));
  if (!fd.valid()) return OpenFailure(errno, true);
  return Checked(std::move(fd), std::nullopt);
}

}  // namespace dkl
