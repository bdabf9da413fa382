/*
 * Keeps listings in a queue with the oldest in front and finds them by a linear scan on device,
 * inode and change time. Find hands back a copy, so a later Keep cannot disturb it. The running
 * name total must equal the sum over the queue, so each insertion and removal adjusts it.
 */
#include "platform/hostfs/folder_names_cache.h"

#include <algorithm>

namespace dkl {

namespace {

int64_t Nanoseconds(const timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::size_t NameCount(const FolderNames& names) {
  return names.listed.size() + names.unlisted.size();
}

}  // namespace

std::optional<FolderNames> FolderNamesCache::Find(const struct stat& status) const {
  const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
    return kept.device == static_cast<uint64_t>(status.st_dev) &&
           kept.inode == static_cast<uint64_t>(status.st_ino) &&
           kept.changed_ns == Nanoseconds(status.st_ctim);
  });
  if (found == kept_.end()) return std::nullopt;
  return found->names;
}

void FolderNamesCache::Keep(const struct stat& status, const FolderNames& names,
                            const timespec& now) {
  const int64_t changed_ns = Nanoseconds(status.st_ctim);
  // A change 2 s before now gives 2,000,000,000, under the limit, and is not kept; exactly 3 s is.
  // A change time ahead of the clock gives a negative age and is refused too.
  if (Nanoseconds(now) - changed_ns < kSettledNs || NameCount(names) > kMaxNames) return;
  // A folder listed again has changed since: its old listing goes.
  const auto same = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
    return kept.device == static_cast<uint64_t>(status.st_dev) &&
           kept.inode == static_cast<uint64_t>(status.st_ino);
  });
  if (same != kept_.end()) {
    names_ -= NameCount(same->names);
    kept_.erase(same);
  }
  // With 99,990 names held and 20 new ones, 100,010 is over the limit and the front goes. The
  // check above ensures the new listing fits an empty queue.
  while (!kept_.empty() && (kept_.size() >= kMaxFolders || names_ + NameCount(names) > kMaxNames)) {
    names_ -= NameCount(kept_.front().names);
    kept_.pop_front();
  }
  kept_.push_back({static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                   changed_ns, names});
  names_ += NameCount(names);
}

}  // namespace dkl
