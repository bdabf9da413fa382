// Where a member's own bytes end, read from its headers and descriptor: the bytes after that end
// belong to no record and stay where they are in every edit.
#include "member_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/table_cases.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

using dkl::testing::ForEachCase;
using test::BuildZip;
using test::TempFolder;
using test::TestArchive;
using test::TestMember;

// Written right after a member so that searching the finished archive for it gives the offset
// where that member must end. It must not occur anywhere earlier in the archive.
constexpr std::string_view kGap = "<no record>";

struct EndCase {
  std::string name;
  TestArchive archive;    // its last member is the one read; a gap after it is kGap
  bool end_known = true;  // the own end is where kGap starts, or the directory
};

// Puts another member in front, so the one under test does not start at offset 0 and its end
// cannot be right by mistaking a size for an offset.
TestArchive OneMember(TestMember member, bool zip64 = false) {
  TestArchive archive;
  archive.members = {{.name = "FIRST.TXT", .data = "first"}, std::move(member)};
  archive.zip64 = zip64;
  return archive;
}

// The rows vary what the headers say about the same 3000 bytes: whether a descriptor follows,
// which header announces it, whether it is signed and how wide its sizes are. The rows that set
// flags to 0x0008 raise the ZIP flag for a descriptor without writing one. With the directory
// right after the data the end is still certain; with unrelated bytes there it is not.
std::vector<EndCase> EndCases() {
  const std::string data = test::NoiseBytes(3000, 9);
  return {
      {"plain", OneMember({.name = "A.TXT", .data = data, .gap_after = std::string(kGap)})},
      {"signed descriptor",
       OneMember(
           {.name = "A.TXT", .data = data, .descriptor = true, .gap_after = std::string(kGap)})},
      {"descriptor with 8-byte sizes",
       OneMember(
           {.name = "A.TXT", .data = data, .descriptor = true, .gap_after = std::string(kGap)},
           true)},
      {"descriptor announced by the local header only",
       OneMember({.name = "A.TXT",
                  .data = data,
                  .descriptor_local_only = true,
                  .gap_after = std::string(kGap)})},
      {"unsigned descriptor announced by the local header only",
       OneMember({.name = "A.TXT",
                  .data = data,
                  .descriptor_local_only = true,
                  .unsigned_descriptor = true,
                  .gap_after = std::string(kGap)})},
      {"descriptor with 8-byte sizes and no ZIP64 field",
       OneMember({.name = "A.TXT",
                  .data = data,
                  .descriptor = true,
                  .wide_descriptor = true,
                  .gap_after = std::string(kGap)})},
      {"central compressed size short of the data", OneMember({.name = "A.TXT",
                                                               .data = data,
                                                               .central_size_short = 2,
                                                               .gap_after = std::string(kGap)})},
      {"ZIP64 sizes in both headers",
       OneMember({.name = "A.TXT", .data = data, .gap_after = std::string(kGap)}, true)},
      {"descriptor announced but not there, the directory right after",
       OneMember({.name = "A.TXT", .data = data, .flags = 0x0008})},
      {"descriptor announced but bytes of no record there",
       OneMember({.name = "A.TXT", .data = data, .flags = 0x0008, .gap_after = std::string(kGap)}),
       false},
  };
}

TEST(MemberBytesEnd, IsTheFurthestEndTheHeadersAllowAndNoFurther) {
  ForEachCase(EndCases(), [](const EndCase& c) {
    TempFolder folder;
    const std::string bytes = BuildZip(c.archive);
    test::WriteFile(folder / "A.ZIP", bytes);
    const int fd = open((folder / "A.ZIP").c_str(), O_RDONLY);
    // The directory supplies the entries and the local headers are then read into the same
    // archive, so own_end is checked only after both steps.
    Result<Archive> archive = ReadCentralDirectory(fd);
    ASSERT_TRUE(archive.ok()) << archive.failure().text;
    ASSERT_TRUE(ReadLocalHeaders(fd, archive.value()).ok());
    const Entry& last = archive.value().entries.back();
    const std::size_t gap = bytes.find(kGap);
    // Without a gap the member runs up to the central directory, so the directory's offset is the
    // expected end.
    const uint64_t expected = gap == std::string::npos ? archive.value().central_offset : gap;
    if (c.end_known) {
      EXPECT_EQ(last.own_end, std::optional<uint64_t>(expected));
    } else {
      // A descriptor was announced but the bytes after the data are not one, so no end may be
      // claimed.
      EXPECT_EQ(last.own_end, std::nullopt);
    }
    // Asking for the end directly must agree with the value stored in the entry, also when both
    // are empty.
    EXPECT_EQ(MemberBytesEnd(fd, last), last.own_end);
    close(fd);
  });
}

}  // namespace
}  // namespace dkl::tools
