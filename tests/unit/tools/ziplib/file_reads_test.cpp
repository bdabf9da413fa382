// Reads of the archive through what was read of it give what the file holds, wherever a read
// starts and ends, and only for the file whose reads are in scope.
#include "file_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/table_cases.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

using dkl::testing::ExpectCases;
using dkl::testing::TestCase;
using test::TempFolder;

constexpr uint64_t kBlock = BlockReads::kBlockBytes;

// Every byte tells its place, so a read from the wrong place shows.
std::string Numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// An offset and a count.
using Place = std::pair<uint64_t, std::size_t>;

TEST(BlockReads, AReadThroughTheBlocksIsWhatTheFileHolds) {
  const TempFolder folder;
  const std::string content = Numbered(3 * kBlock + 1000);
  test::WriteFile(folder / "X.ZIP", content);
  const int fd = open((folder / "X.ZIP").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto expected = [&](uint64_t offset, std::size_t count) {
    return offset >= content.size() ? std::string() : content.substr(offset, count);
  };
  const std::vector<Place> places = {
      {0, 30},
      {kBlock - 10, 30},                   // across a block's end: both blocks
      {kBlock, 1},                         // a block's first byte
      {50, 2 * kBlock + 5},                // longer than a block: its own bytes, kept
      {60, 30},                            // inside what that read kept
      {2 * kBlock + 50, 10},               // inside it too, in a block never read as one
      {3 * kBlock + 990, 30},              // past the file's end
      {3 * kBlock + 1000, 10},             // at the end
      {5 * kBlock, 10},                    // far past it
      {10, BlockReads::kLongestKept + 1},  // longer than the blocks keep
      {0, 0},
  };
  std::vector<TestCase<Place, std::optional<std::string>>> cases;
  for (const Place& place : places) cases.push_back({place, expected(place.first, place.second)});
  BlockReads blocks(fd);
  const BlockReads::Scope reading(blocks);
  // Twice: the second time from the blocks kept.
  for (int round = 0; round < 2; ++round) {
    ExpectCases(cases, [&](const Place& place) { return ReadUpTo(fd, place.first, place.second); });
  }
  close(fd);
}

TEST(BlockReads, OnlyTheFileInScopeIsReadThroughItsBlocks) {
  const TempFolder folder;
  test::WriteFile(folder / "A.ZIP", Numbered(1000));
  const int a = open((folder / "A.ZIP").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(a, 0);
  {
    BlockReads blocks(a);
    const BlockReads::Scope reading(blocks);
    ASSERT_EQ(ReadUpTo(a, 0, 4), Numbered(4));
    // Another descriptor of the file, written: it reads what is there now.
    const int b = open((folder / "A.ZIP").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(b, 0);
    ASSERT_EQ(pwrite(b, "new!", 4, 0), 4);
    EXPECT_EQ(ReadUpTo(b, 0, 4), "new!");
    close(b);
  }
  // Out of scope, the file's own descriptor reads what is there now too.
  EXPECT_EQ(ReadUpTo(a, 0, 4), "new!");
  close(a);
}

}  // namespace
}  // namespace dkl::tools
