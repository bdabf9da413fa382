#include "platform/hostfs/folder_names_cache.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/host_directories.h"
#include "support/host_fixtures.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

constexpr int64_t kSecond = 1'000'000'000;

struct stat Folder(uint64_t inode, int64_t changed_ns) {
  struct stat status {};
  status.st_dev = 7;
  status.st_ino = inode;
  status.st_ctim.tv_sec = changed_ns / kSecond;
  status.st_ctim.tv_nsec = changed_ns % kSecond;
  return status;
}

timespec At(int64_t ns) {
  return {static_cast<time_t>(ns / kSecond), static_cast<long>(ns % kSecond)};
}

FolderNames Names(const std::string& first, std::size_t count = 1) {
  FolderNames names;
  names.listed.assign(count, first);
  names.dos_names.assign(count, first);
  return names;
}

std::vector<std::string> Listed(const FolderNamesCache& cache, const struct stat& status) {
  const auto found = cache.Find(status);
  return found ? found->listed : std::vector<std::string>{"(none)"};
}

TEST(FolderNamesCache, AListingServesOnlyWhileItsFolderShowsTheTimeItWasListedAt) {
  const int64_t now = 1000 * kSecond;
  FolderNamesCache cache;
  cache.Keep(Folder(1, now - 10 * kSecond), Names("A"), At(now));
  EXPECT_EQ(Listed(cache, Folder(1, now - 10 * kSecond)), std::vector<std::string>{"A"});
  // Changed since, by a nanosecond: listed again.
  EXPECT_EQ(Listed(cache, Folder(1, now - 10 * kSecond + 1)), std::vector<std::string>{"(none)"});
  EXPECT_EQ(Listed(cache, Folder(2, now - 10 * kSecond)), std::vector<std::string>{"(none)"});
  // Listed again after a change, the new listing replaces the old.
  cache.Keep(Folder(1, now - 5 * kSecond), Names("B"), At(now));
  EXPECT_EQ(Listed(cache, Folder(1, now - 5 * kSecond)), std::vector<std::string>{"B"});
  EXPECT_EQ(Listed(cache, Folder(1, now - 10 * kSecond)), std::vector<std::string>{"(none)"});
}

TEST(FolderNamesCache, AFolderChangedTooLatelyOrTooLargeIsNotKept) {
  const int64_t now = 1000 * kSecond;
  FolderNamesCache cache;
  // A change within the same tick as the listing would show no new time.
  cache.Keep(Folder(1, now - FolderNamesCache::kSettledNs + 1), Names("A"), At(now));
  EXPECT_FALSE(cache.Find(Folder(1, now - FolderNamesCache::kSettledNs + 1)));
  cache.Keep(Folder(2, now - FolderNamesCache::kSettledNs), Names("A"), At(now));
  EXPECT_TRUE(cache.Find(Folder(2, now - FolderNamesCache::kSettledNs)));
  cache.Keep(Folder(3, 0), Names("A", FolderNamesCache::kMaxNames + 1), At(now));
  EXPECT_FALSE(cache.Find(Folder(3, 0)));
}

TEST(FolderNamesCache, TheOldestListingsGoFirst) {
  FolderNamesCache cache;
  const timespec now = At(1000 * kSecond);
  for (uint64_t inode = 1; inode <= FolderNamesCache::kMaxFolders + 1; ++inode) {
    cache.Keep(Folder(inode, 0), Names("A"), now);
  }
  EXPECT_FALSE(cache.Find(Folder(1, 0)));
  EXPECT_TRUE(cache.Find(Folder(2, 0)));
  EXPECT_TRUE(cache.Find(Folder(FolderNamesCache::kMaxFolders + 1, 0)));
  // By names too: a large listing pushes out as many old ones as it needs room for.
  cache.Keep(Folder(100, 0), Names("B", FolderNamesCache::kMaxNames - 1), now);
  EXPECT_TRUE(cache.Find(Folder(100, 0)));
  EXPECT_FALSE(cache.Find(Folder(FolderNamesCache::kMaxFolders, 0)));
  EXPECT_TRUE(cache.Find(Folder(FolderNamesCache::kMaxFolders + 1, 0)));
}

// On a real folder, left alone long enough to be kept: a listing taken again unchanged gives the
// same names, and one taken after an entry came is read again.
TEST(FolderNamesCache, AHostFolderListedAgainAfterAChangeShowsIt) {
  const TempTree tree;
  using Kind = DosDrives::MountKind;
  const std::vector<std::pair<Kind, std::string>> drives = {{Kind::kByName, "d"},
                                                            {Kind::kDefault, "e"}};
  for (const auto& [kind, root] : drives) tree.File(root + "/GAMES/OLD.ZIP", "x");
  // Settled: no change since the folders' times could be followed by one that shows the same.
  std::this_thread::sleep_for(std::chrono::nanoseconds(FolderNamesCache::kSettledNs) +
                              std::chrono::milliseconds(100));
  for (const auto& [kind, root] : drives) {
    SCOPED_TRACE(root);
    DosDrives mounted;
    mounted.Mount(3, tree / root, kind);
    const HostDirectories seam(mounted);
    const std::vector<std::string> games = {"GAMES"};
    EXPECT_EQ(seam.ListNames(3, games).value.listed, std::vector<std::string>{"OLD.ZIP"});
    EXPECT_EQ(seam.ListNames(3, games).value.listed, std::vector<std::string>{"OLD.ZIP"});
    tree.File(root + "/GAMES/NEW.ZIP", "y");
    EXPECT_EQ(seam.ListNames(3, games).value.listed,
              (std::vector<std::string>{"NEW.ZIP", "OLD.ZIP"}));
    fs::rename(tree / (root + "/GAMES/NEW.ZIP"), tree / (root + "/GAMES/new.zip"));
    EXPECT_EQ(seam.ListNames(3, games).value.listed,
              (std::vector<std::string>{"new.zip", "OLD.ZIP"}));
  }
}

}  // namespace
}  // namespace dkl
