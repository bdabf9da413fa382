/*
 * Copies sparse files and checks both the bytes and the disk space taken, because a copy with its
 * holes filled by zeros would read just the same. Each case lays out its source with WriteSparse,
 * runs CopyKeepingHoles into an emptied file, then compares the contents and the allocated sizes.
 */
#include "hole_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "support/table_cases.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

using test::TempFolder;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A file of `size` bytes that holds data only in `pieces` ({offset, bytes}); the rest is holes.
void WriteSparse(const std::filesystem::path& path, uint64_t size,
                 const std::vector<std::pair<uint64_t, std::string>>& pieces) {
  const UniqueFd fd(open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600));
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(fd.valid());
  for (const auto& [offset, bytes] : pieces) {
    ASSERT_EQ(pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  // Sets the length when the last piece stops short of it: with data ending at 2 MiB + 64 KiB,
  // this makes the file 8 MiB long and its tail a hole.
  ASSERT_EQ(ftruncate(fd.get(), static_cast<off_t>(size)), 0);
}

uint64_t AllocatedBytes(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  // st_blocks counts units of 512 bytes whatever the file system's block size; st_size would
  // include the holes.
  return static_cast<uint64_t>(status.st_blocks) * 512;
}

TEST(CopyKeepingHoles, CopiesEveryByteAndTakesNoMoreRoomThanTheFile) {
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<std::pair<uint64_t, std::string>> pieces;
  };
  const std::string block(64 * 1024, 'd');
  // The ten bytes at 3 MiB - 10 end exactly at the file's size, so that file ends in data.
  const std::vector<Case> cases = {
      {"empty", 0, {}},
      {"data, holes, data", 3 * kMiB, {{0, block}, {kMiB, block}, {3 * kMiB - 10, "the end!!!"}}},
      {"holes at both ends", 8 * kMiB, {{2 * kMiB, block}}},
      {"no hole", block.size(), {{0, block}}},
  };
  TempFolder folder;
  dkl::testing::ForEachCase(cases, [&](const Case& c) {
    // Both paths are used again by the next case; O_TRUNC drops the bytes and blocks left there.
    const auto from_path = folder / "from";
    const auto to_path = folder / "to";
    WriteSparse(from_path, c.size, c.pieces);
    const UniqueFd from(open(from_path.c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd to(open(to_path.c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600));
    ASSERT_TRUE(from.valid() && to.valid());
    ASSERT_TRUE(CopyKeepingHoles(from.get(), to.get(), c.size).ok());
    EXPECT_EQ(test::ReadFile(to_path), test::ReadFile(from_path));
    // A block of slack where the file system rounds differently.
    EXPECT_LE(AllocatedBytes(to_path), AllocatedBytes(from_path) + 64 * 1024);
  });
}

}  // namespace
}  // namespace dkl::tools
