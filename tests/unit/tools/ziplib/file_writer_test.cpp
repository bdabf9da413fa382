// The writer behind every new archive: headers gathered in memory, member data copied by the
// kernel where it keeps its place within a block and through the buffer where it moves, holes
// kept; and the room an edit's writes need on the disk.
#include "file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "free_space.h"
#include "support/table_cases.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

using dkl::testing::ForEachCase;
using test::TempFolder;

struct CopyCase {
  std::string name;
  uint64_t start = 0;  // where the writer starts in the new file
  std::string header;  // written before the copy
  uint64_t from = 0;   // where the copy starts in the old file
  uint64_t count = 0;
  bool kernel_copy = true;
};

std::vector<CopyCase> CopyCases() {
  constexpr uint64_t kMiB = 1 << 20;
  return {
      {"same place in the block, by the kernel", 0, "", 4096, 3 * kMiB + 17},
      {"shifted by a header, through the buffer", 0, std::string(30, 'H'), 4096, 3 * kMiB + 17},
      {"shifted by one, whole buffers and a part", 0, "", 1, 2 * kMiB + 1},
      {"kernel copies refused", 0, std::string(5000, 'H'), 0, kMiB + 3, false},
      {"after bytes already in the file", 7000, "tail", 123, 1000},
      {"nothing to copy", 0, "only a header", 10, 0},
  };
}

TEST(FileWriter, CopiesExactlyTheBytesAskedForWhereverTheyGo) {
  const std::string source = test::NoiseBytes(4 << 20, 11);
  ForEachCase(CopyCases(), [&](const CopyCase& c) {
    TempFolder folder;
    test::WriteFile(folder / "OLD.ZIP", source);
    const int in = open((folder / "OLD.ZIP").c_str(), O_RDONLY);
    const int out = open((folder / "NEW.ZIP").c_str(), O_RDWR | O_CREAT, 0600);
    const std::string before(c.start, 'B');
    ASSERT_EQ(pwrite(out, before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));

    FileWriter writer(out, c.kernel_copy, c.start);
    ASSERT_TRUE(writer.Write(c.header).ok());
    ASSERT_TRUE(writer.CopyFrom(in, c.from, c.count).ok());
    ASSERT_TRUE(writer.Write("end").ok());
    ASSERT_TRUE(writer.Flush().ok());
    close(in);
    close(out);

    const std::string expected = before + c.header + source.substr(c.from, c.count) + "end";
    EXPECT_EQ(writer.position(), expected.size());
    EXPECT_EQ(test::ReadFile(folder / "NEW.ZIP"), expected);
  });
}

TEST(FileWriter, ACopyPastTheEndOfTheOldFileIsATruncatedArchive) {
  TempFolder folder;
  test::WriteFile(folder / "OLD.ZIP", std::string(100, 'x'));
  const int in = open((folder / "OLD.ZIP").c_str(), O_RDONLY);
  const int out = open((folder / "NEW.ZIP").c_str(), O_RDWR | O_CREAT, 0600);
  for (const bool kernel_copy : {true, false}) {
    FileWriter writer(out, kernel_copy);
    const Status copied = writer.CopyFrom(in, 50, 51);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.failure().kind, FailureKind::kBadArchive);
  }
  close(in);
  close(out);
}

// A file of data and holes, each part (is data, bytes) in order.
struct SparsePart {
  bool data = false;
  uint64_t bytes = 0;
};

struct SparseCase {
  std::string name;
  std::vector<SparsePart> parts;
  std::string header;  // written before the copy: the copy lands shifted by it
  uint64_t from = 0;   // where the copy starts in the old file
  bool kernel_copy = true;
  uint64_t present = 0;  // bytes the new file holds before the copy, which it writes over
};

// Writes `parts` to `path`, data as noise and holes by leaving them out; gives the bytes.
std::string WriteSparse(const std::filesystem::path& path, const std::vector<SparsePart>& parts) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::string all;
  uint32_t seed = 1;
  for (const SparsePart& part : parts) {
    if (part.data) {
      const std::string bytes = test::NoiseBytes(part.bytes, seed++);
      EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(all.size())),
                static_cast<ssize_t>(bytes.size()));
      all += bytes;
    } else {
      all.append(part.bytes, '\0');
    }
  }
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(all.size())), 0);
  close(fd);
  return all;
}

uint64_t DataBytes(const std::vector<SparsePart>& parts) {
  uint64_t data = 0;
  for (const SparsePart& part : parts) data += part.data ? part.bytes : 0;
  return data;
}

TEST(FileWriter, ACopyKeepsTheOldFilesHolesWhereverItLands) {
  constexpr uint64_t kMiB = 1 << 20;
  const std::vector<SparseCase> cases = {
      {"a hole between data, in place", {{true, 8192}, {false, 16 * kMiB}, {true, 5000}}, ""},
      {"shifted by a header", {{true, 8192}, {false, 16 * kMiB}, {true, 5000}}, "HEADER"},
      {"through the buffer", {{true, 100}, {false, 16 * kMiB}, {true, 7}}, "", 0, false},
      {"ending in a hole", {{true, 4096}, {false, 16 * kMiB}}, "H"},
      {"starting in a hole", {{false, 16 * kMiB}, {true, 4096}}, "", 1000},
      {"only a hole", {{false, 16 * kMiB}}, ""},
      {"over bytes already in the file",
       {{true, 10}, {false, kMiB}, {true, 10}},
       "",
       0,
       true,
       2 * kMiB},
  };
  ForEachCase(cases, [](const SparseCase& c) {
    TempFolder folder;
    const std::string source = WriteSparse(folder / "OLD.ZIP", c.parts);
    const int in = open((folder / "OLD.ZIP").c_str(), O_RDONLY);
    const std::string present(c.present, 'B');
    test::WriteFile(folder / "NEW.ZIP", present);
    const int out = open((folder / "NEW.ZIP").c_str(), O_RDWR);
    FileWriter writer(out, c.kernel_copy);
    ASSERT_TRUE(writer.Write(c.header).ok());
    ASSERT_TRUE(writer.CopyFrom(in, c.from, source.size() - c.from).ok());
    ASSERT_TRUE(writer.Flush().ok());
    struct stat written {};
    ASSERT_EQ(fstat(out, &written), 0);
    close(in);
    close(out);
    const std::string copied = c.header + source.substr(c.from);
    EXPECT_EQ(test::ReadFile(folder / "NEW.ZIP"),
              copied + present.substr(std::min(present.size(), copied.size())));
    // The data and a block or two at each edge of a hole; never the hole's megabytes.
    EXPECT_LE(static_cast<uint64_t>(written.st_blocks) * 512,
              DataBytes(c.parts) + c.present + 64 * 1024);
  });
}

TEST(FileWriter, APlanWritesNothingAndSaysWhereTheCopyWouldWrite) {
  TempFolder folder;
  constexpr uint64_t kHole = 1 << 24;
  WriteSparse(folder / "OLD.ZIP", {{true, 8192}, {false, kHole}, {true, 5000}});
  const int in = open((folder / "OLD.ZIP").c_str(), O_RDONLY);
  FileWriter plan = FileWriter::Planning();
  ASSERT_TRUE(plan.Write("HEAD").ok());
  ASSERT_TRUE(plan.CopyFrom(in, 0, 8192 + kHole + 5000).ok());
  ASSERT_TRUE(plan.Write("TAIL").ok());
  ASSERT_TRUE(plan.Flush().ok());
  close(in);
  const std::vector<ByteRange> ranges = plan.written_ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].start, 0u);
  EXPECT_EQ(ranges[0].end, 4u + 8192);
  EXPECT_EQ(ranges[1].start, 4u + 8192 + kHole);
  EXPECT_EQ(ranges[1].end, 4u + 8192 + kHole + 5000 + 4);
  EXPECT_EQ(plan.position(), 8u + 8192 + kHole + 5000);
}

TEST(FreeSpace, TheRoomNeededIsTheNewBlocksTheWritesTouch) {
  using dkl::testing::ExpectCases;
  struct Writes {
    std::vector<ByteRange> ranges;
    uint64_t present_end = 0;
  };
  const std::vector<dkl::testing::TestCase<Writes, uint64_t>> cases = {
      {{{{0, 1}}, 0}, 1024},
      {{{{0, 1024}, {1024, 1025}}, 0}, 2048},
      {{{{10, 20}, {30, 40}}, 0}, 1024},      // two writes in one block
      {{{{0, 100}, {5000, 5001}}, 0}, 2048},  // a hole between: its blocks not
      {{{{900, 1500}}, 1000}, 1024},          // the block holding the end is there
      {{{{100, 200}}, 1000}, 0},              // within the file's own bytes
      {{{{500, 3000}, {1 << 30, (1 << 30) + 1}}, 2048}, 2048},
      {{{{7, 7}}, 0}, 0},
  };
  ExpectCases(cases, [](const Writes& w) { return RoomNeeded(w.ranges, w.present_end, 1024); });
}

}  // namespace
}  // namespace dkl::tools
