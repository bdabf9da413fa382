// The archive file a tool edits, and the new version that replaces it. The archive is held open
// and locked for the whole run, so two runs on one archive take turns. The new version is
// written beside the archive (same directory, so the final rename is atomic), synced, given the
// archive's permission bits, owner, extended attributes and times, and only then renamed over
// it; until that rename the archive is exactly as it was. Inside a drive mounted by name
// (DEKLUTR_DRIVE_<L>), whose folders others may write to, the archive is opened beneath the
// drive's root with no link followed (beneath_root.h), and a link is refused. Elsewhere (a tool
// run by hand) a symbolic link stays a link: its target is what gets replaced.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/posix/result.h"
#include "platform/posix/unique_fd.h"

namespace dkl::tools {

class ArchiveFile {
 public:
  // What Open does with the temporary an earlier, killed run left beside the archive: a real
  // edit removes it; a preview, which changes nothing beside the archive, leaves it.
  enum class Leftovers : uint8_t { kRemove, kLeave };
  // Opens and locks the archive.
  static Result<ArchiveFile> Open(const std::filesystem::path& path,
                                  Leftovers leftovers = Leftovers::kRemove);

  int fd() const { return fd_.get(); }
  const struct stat& status() const { return status_; }
  // The folder that holds the archive (O_PATH) and its name there: all that is done to the
  // archive's name is done from this descriptor.
  int directory_fd() const { return directory_fd_.get(); }
  const std::string& name() const { return name_; }

  // The same file opened for writing, for an edit in place; fails when it may not be written.
  Result<UniqueFd> OpenForWriting() const;
  // Makes the archive's own descriptor one open for reading and writing, which takes over the
  // lock: an edit in place under a write lease (write_lease.h) has that one descriptor only.
  // Fails when the archive may not be written, or when it changed or another run took the lock
  // in the moment between the two.
  Status HoldForWriting();

 private:
  ArchiveFile() = default;

  UniqueFd fd_;
  struct stat status_ {};
  UniqueFd directory_fd_;
  std::string name_;
};

class Replacement {
 public:
  // An empty new file in the archive's directory; fails when the archive may not be written.
  static Result<Replacement> Create(const ArchiveFile& archive);

  Replacement(Replacement&& other) noexcept = default;
  Replacement& operator=(Replacement&&) = delete;
  ~Replacement();  // discards the new file unless it was committed

  int fd() const { return fd_.get(); }

  // Syncs the new file, gives it the archive's metadata, and renames it over the archive; fails,
  // leaving the name as it is, when the name no longer holds the file the archive was read from.
  Status Commit(const ArchiveFile& archive);

 private:
  Replacement() = default;
  Status Name();

  UniqueFd fd_;
  UniqueFd directory_fd_;
  std::string file_name_;  // the archive's name in its directory
  std::string temp_name_;  // empty while the new file has no name
  bool committed_ = false;
};

// Whether this user may write the archive: when not, the failure a real run gives, its reason
// "read-only" for a file with no write bit (root included), "not writable by this user" for
// one whose write bits are others', and "on a read-only disk".
Status CheckWritable(const ArchiveFile& archive);

// Gives the file the access and modification times of `original`: a cleaned archive keeps its
// date. Only the owner (or root) may set them; for anyone else the file keeps the time of the
// edit, as it would after any other write.
void KeepFileTimes(int fd, const struct stat& original);

// The one name a new version of the archive named `archive_name` takes beside it while it has
// a name and is not yet in place: ".<archive, cut>.<hash>.~dkltmp", at most 154 bytes, and
// another for every other archive name.
std::string TemporaryNameFor(std::string_view archive_name);

}  // namespace dkl::tools
