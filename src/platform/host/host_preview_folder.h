// The folder a preview's tools make their working copies in, on the host. It is made by mkdtemp
// (mode 0700) as "deklutr-preview-XXXXXX" in $TMPDIR, else /tmp, the first of them outside the
// walked drive, and refused when that base folder could be used by others to plant or remove
// what the preview makes there: it must be owned by the user or root, and sticky when others
// may write to it. The preview holds an exclusive lock (flock) on its folder as long as it runs,
// its jobs' workers with it; a folder that a killed preview left behind is one whose lock is
// free, and the next preview of the same user in that base removes it. Each archive's copies
// go in a folder of their own inside it (WorkingFolder), removed as soon as its clean has been
// previewed, so the room taken is that of the archives under way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "platform/posix/unique_fd.h"

namespace dkl {

// One archive's folder for its working copies; removed with what it holds when it goes.
class WorkingFolder {
 public:
  WorkingFolder() = default;
  explicit WorkingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  WorkingFolder(WorkingFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  WorkingFolder& operator=(WorkingFolder&& other) noexcept;
  ~WorkingFolder() { Remove(); }

  const std::filesystem::path& path() const { return path_; }
  // Makes a folder named before it was made (HostPreviewFolder::NameWorkingFolder), mode 0700;
  // false when it cannot be made (the tools then refuse the archive, naming the folder).
  bool Make() const;
  void Remove();
  // Lets the folder go without removing it: the process that ran the commands removed it.
  void Forget() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

class HostPreviewFolder {
 public:
  // The preview's folder, outside `walked_root` when there is one; else why there is none, in a
  // line for standard error that names the folder at fault.
  static std::variant<HostPreviewFolder, std::string> Make(
      const std::optional<std::filesystem::path>& walked_root);

  HostPreviewFolder(HostPreviewFolder&& other) noexcept;
  HostPreviewFolder& operator=(HostPreviewFolder&&) = delete;
  ~HostPreviewFolder();

  const std::filesystem::path& path() const { return path_; }
  // The folder it was made in, as TMPDIR or /tmp named it.
  const std::filesystem::path& base() const { return base_; }
  // A new folder for one archive's copies; an empty one when it cannot be made (the tools then
  // refuse the archive, naming the folder).
  WorkingFolder MakeWorkingFolder() const;
  // The folder of the job numbered `job`, named only: the worker that runs the job makes it and
  // removes it, so that the program spends no time on either. Each job's number is its own, and
  // nobody else may write in the preview's folder.
  WorkingFolder NameWorkingFolder(uint64_t job) const;
  // The bytes an unprivileged user may still write in the folder's file system; nothing when
  // it cannot be told.
  std::optional<uint64_t> FreeBytes() const;

 private:
  HostPreviewFolder() = default;

  std::filesystem::path base_;
  std::filesystem::path path_;
  UniqueFd lock_;  // the folder itself, flocked
};

// Why the base folder open as `base_fd` may not hold a preview's folder ("belongs to another
// user"), or nothing when it may (exposed for tests).
std::optional<std::string> UnsafeBaseReason(int base_fd);

// Removes the preview folders in the base folder open as `base_fd` that this user's killed
// previews left: each one that is this user's and whose lock is free, removed through the held
// folders and never through a name a link could take over (exposed for tests).
void ClearLeftPreviewFolders(int base_fd);

}  // namespace dkl
