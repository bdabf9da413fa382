// The writer behind every new archive: headers gathered in memory, member data copied by the
// kernel where it keeps its place within a block and through the buffer where it moves.
#include "file_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace dkl::tools
