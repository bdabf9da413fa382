// What a killed tail edit leaves before the live tail is told apart from the archive's own bytes
// by what it is: whole superseded tails, zeros after them, members the live tail dropped.
#include "tail_leftovers.h"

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

// Archives that differ only in the comment have their members at the same offsets, so the tail of
// one can follow the data of another.
TestArchive Sample(std::string comment = "old") {
  TestArchive archive;
  archive.members = {{.name = "README.TXT", .data = "read me"},
                     {.name = "GAME.EXE", .data = test::NoiseBytes(5000, 4)},
                     {.name = "ADVERT.TXT", .data = "call now"}};
  archive.comment = std::move(comment);
  return archive;
}

uint64_t DirectoryOffset(std::string_view zip) {
  // The ZIP64 end record goes first, with its 64-bit offset at 48; without one, the end record's
  // 32-bit offset at 16 counts. rfind takes the last signature, so the archive's comment must not
  // hold one.
  const std::size_t zip64 = zip.rfind(std::string_view("PK\x06\x06", 4));
  if (zip64 != std::string_view::npos) return GetU64(zip, zip64 + 48);
  return GetU32(zip, zip.rfind(std::string_view("PK\x05\x06", 4)) + 16);
}

// An archive's tail as it would stand at `offset`: its records point at its directory there.
std::string TailAt(std::string_view zip, uint64_t offset) {
  std::string tail(zip.substr(DirectoryOffset(zip)));
  const std::size_t zip64 = tail.find(std::string_view("PK\x06\x06", 4));
  if (zip64 != std::string::npos) {
    // Two positions change: the directory's, and the one in the locator, which follows the 56-byte
    // record and points back at it. For a tail at 1000 whose record lies 200 bytes in, they become
    // 1000 and 1200.
    PutU64(tail, zip64 + 48, offset);
    PutU64(tail, zip64 + 56 + 8, offset + zip64);
  } else {
    PutU32(tail, tail.rfind(std::string_view("PK\x05\x06", 4)) + 16, static_cast<uint32_t>(offset));
  }
  return tail;
}

// `before` followed by the live tail of `live` (an archive with the same members where they are).
std::string WithLiveTail(std::string before, std::string_view live) {
  const std::string tail = TailAt(live, before.size());
  return before + tail;
}

struct LeftoverCase {
  std::string name;
  std::string bytes;
  // Where the leftovers should begin; nullopt where none may be reported.
  std::optional<uint64_t> start;
};

std::vector<LeftoverCase> LeftoverCases() {
  const std::string old_zip = BuildZip(Sample());
  const std::string new_zip = BuildZip(Sample("the new comment, longer than the old"));
  const uint64_t old_tail = DirectoryOffset(old_zip);

  TestArchive junk_after = Sample();
  junk_after.members.back().gap_after = "PK\x01\x02 not a directory";
  const std::string junk_zip = BuildZip(junk_after);

  // ADVERT.TXT is the last member, so the directory of this archive starts where the member's
  // local header was. Behind the old archive this tail leaves both the dropped member and the old
  // tail as leftovers, starting at that offset.
  TestArchive without_advert = Sample();
  without_advert.members.pop_back();
  const std::string reduced = BuildZip(without_advert);

  TestArchive other = Sample();
  // Six more bytes in GAME.EXE change its size and move ADVERT.TXT, so this directory does not
  // describe the members in front of it, even when its end record points at the right place.
  other.members[1].data += "longer";
  const std::string other_zip = BuildZip(other);

  TestArchive wide = Sample();
  wide.zip64 = true;
  const std::string wide_zip = BuildZip(wide);
  TestArchive wide_new = wide;
  wide_new.comment = "new";

  // Bytes of no record made of directory entries at every offset, with no end record among them.
  std::string fake_entry(kCentralHeaderBytes, '\0');
  // With zero lengths for name, extra field and comment, an entry ends after its fixed header and
  // the next begins at once, so a parser could follow all 5000.
  PutU32(fake_entry, 0, kCentralSignature);
  TestArchive entries_gap = Sample();
  for (int i = 0; i < 5000; ++i) entries_gap.members.back().gap_after += fake_entry;

  // The old archive whole, then the new tail. Used again as the start of the case with two old
  // tails, where this new tail is superseded as well.
  const std::string first_kill = WithLiveTail(old_zip, new_zip);
  return {
      {"a clean archive", old_zip, std::nullopt},
      {"bytes of no record before the directory", junk_zip, std::nullopt},
      {"the old tail before the live one", first_kill, old_tail},
      {"the old tail, zeros, the live one", WithLiveTail(old_zip + std::string(300, '\0'), new_zip),
       old_tail},
      {"two old tails", WithLiveTail(first_kill, new_zip), old_tail},
      {"bytes of no record, then the old tail", WithLiveTail(junk_zip, new_zip),
       DirectoryOffset(junk_zip)},
      {"the old ZIP64 tail", WithLiveTail(wide_zip, BuildZip(wide_new)), DirectoryOffset(wide_zip)},
      {"the deleted last member and the old tail", WithLiveTail(old_zip, reduced),
       DirectoryOffset(reduced)},
      {"a tail of other members",
       WithLiveTail(old_zip.substr(0, old_tail) + TailAt(other_zip, old_tail), new_zip),
       std::nullopt},
      {"directory entries with no end record before the directory", BuildZip(entries_gap),
       std::nullopt},
      {"an old tail followed by bytes of no record", WithLiveTail(old_zip + "junk", new_zip),
       std::nullopt},
  };
}

TEST(TailLeftovers, AreWholeSupersededTailsEndingAtTheLiveOne) {
  ForEachCase(LeftoverCases(), [](const LeftoverCase& c) {
    TempFolder folder;
    test::WriteFile(folder / "A.ZIP", c.bytes);
    const int fd = open((folder / "A.ZIP").c_str(), O_RDONLY);
    const Result<Archive> archive = ReadCentralDirectory(fd);
    ASSERT_TRUE(archive.ok()) << archive.failure().text;
    const std::optional<TailLeftovers> found = FindTailLeftovers(fd, archive.value());
    // Only the start is compared. The nullopt cases matter as much as the others: bytes wrongly
    // taken for leftovers would be the archive's own.
    EXPECT_EQ(found ? std::optional<uint64_t>(found->start) : std::nullopt, c.start);
    close(fd);
  });
}

}  // namespace
}  // namespace dkl::tools
