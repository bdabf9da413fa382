// Folder listings kept while their folders stay as they were listed. A DOS name is a folder's to
// give (AssignDosNames over all its names), so naming a path, or finding a part spelled another
// way, lists each folder on the way; a walk and each of its tools name the same folders again
// and again. A folder's change time moves whenever an entry is made, removed or renamed in it, and
// no user can set it back, so a listing is kept under the change time seen before it was taken
// and used again only while the folder still shows that time.
//
// A file system keeps times to some granularity (coarse clock ticks; two seconds on FAT): a change
// made within the same tick as the one before shows no new time. So a listing is kept only of a
// folder whose last change is older than kSettled: any change after it shows a later time.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/directory_seam.h"

namespace dkl {

class FolderNamesCache {
 public:
  static constexpr int64_t kSettledNs = 3'000'000'000;
  // At most this many folders and names in all; the oldest listings go first.
  static constexpr std::size_t kMaxFolders = 64;
  static constexpr std::size_t kMaxNames = 100'000;

  // The names kept for the folder `status` describes (its fstat, taken now), when it has not
  // changed since they were listed.
  std::optional<FolderNames> Find(const struct stat& status) const;
  // Keeps `names`, listed after `status` was taken, when that folder had been left alone for
  // kSettledNs at `now` (the real-time clock, read after `status`).
  void Keep(const struct stat& status, const FolderNames& names, const timespec& now);

 private:
  struct Kept {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t changed_ns = 0;
    FolderNames names;
  };

  std::deque<Kept> kept_;
  std::size_t names_ = 0;
};

}  // namespace dkl
