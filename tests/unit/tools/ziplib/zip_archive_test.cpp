#include "zip_archive.h"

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
using dkl::testing::TestCase;
using test::BuildZip;
using test::ExtraField;
using test::TempFolder;
using test::TestArchive;

// Holds the folder and the open descriptor together, so a test that an assertion ends early still
// cleans up. The destructor closes the descriptor before folder_ is destroyed.
class ArchiveOnDisk {
 public:
  explicit ArchiveOnDisk(std::string_view bytes) {
    test::WriteFile(folder_ / "A.ZIP", bytes);
    fd_ = open((folder_ / "A.ZIP").c_str(), O_RDONLY);
  }
  ~ArchiveOnDisk() { close(fd_); }
  int fd() const { return fd_; }

 private:
  TempFolder folder_;
  int fd_ = -1;
};

TestArchive ThreeMembers() {
  TestArchive archive;
  // The second name has bytes that are not valid UTF-8, so it comes back equal only if names are
  // kept as raw bytes. The last member has a descriptor, which puts bytes between its data and the
  // directory.
  archive.members = {
      {.name = "README.TXT", .data = "read me"},
      {.name = "DOCS/\x82T\x90.TXT", .data = "cp437 name", .comment = "said"},
      {.name = "FILE_ID.DIZ", .data = "about", .descriptor = true},
  };
  archive.comment = "\x1B[1;33m\xC9\xCD\xBB\r\n";
  return archive;
}

TestArchive ZipSixtyFour() {
  TestArchive archive = ThreeMembers();
  archive.zip64 = true;
  return archive;
}

TEST(ReadArchive, ReadsDirectoryAndLocalHeadersAsStored) {
  TestArchive layout = ThreeMembers();
  layout.prefix = "stub bytes";
  layout.members[0].local_extra = ExtraField(0x5455, "12345");
  const std::string bytes = BuildZip(layout);
  ArchiveOnDisk disk(bytes);

  Result<Archive> read = ReadCentralDirectory(disk.fd());
  ASSERT_TRUE(read.ok()) << read.failure().text;
  Archive& archive = read.value();
  EXPECT_EQ(archive.comment, layout.comment);
  // The prefix is 10 bytes long, so the first member's data starts there and not at 0.
  EXPECT_EQ(archive.data_start, layout.prefix.size());
  ASSERT_EQ(archive.entries.size(), 3u);
  EXPECT_EQ(archive.entries[1].name, "DOCS/\x82T\x90.TXT");
  EXPECT_EQ(archive.entries[1].comment, "said");
  // Bit 3 of the flags says that a descriptor follows the data.
  EXPECT_EQ(archive.entries[2].flags & 0x0008, 0x0008);

  ASSERT_TRUE(ReadLocalHeaders(disk.fd(), archive).ok());
  EXPECT_EQ(archive.entries[0].local_extra, ExtraField(0x5455, "12345"));
  // Each member's bytes run to the next member's header, the last one's to the directory, so
  // a descriptor travels with its member.
  EXPECT_EQ(archive.entries[0].extent_end, archive.entries[1].local_offset);
  EXPECT_EQ(archive.entries[2].extent_end, archive.central_offset);
  // Five bytes of data, stored as they are, and a 16-byte descriptor: signature, checksum and two
  // 32-bit sizes.
  EXPECT_EQ(archive.entries[2].extent_end - archive.entries[2].data_offset, 5u + 16u);
}

TEST(ReadArchive, FindsTheEndRecordPastASignatureInTheComment) {
  TestArchive layout = ThreeMembers();
  // A comment may hold anything, an end record's signature too, and even one whose comment
  // length reaches the end of the file.
  std::string fake = "PK\x05\x06";
  // With the 4 bytes of signature and the 2 of the comment length this makes 22, a whole end
  // record of zeros that ends exactly with the file. A search from the end meets it first and must
  // go on to the real one.
  fake += std::string(16, '\0');
  fake += std::string("\x00\x00", 2);
  layout.comment = "before " + fake;
  ArchiveOnDisk disk(BuildZip(layout));
  Result<Archive> read = ReadCentralDirectory(disk.fd());
  ASSERT_TRUE(read.ok()) << read.failure().text;
  EXPECT_EQ(read.value().comment, layout.comment);
  EXPECT_EQ(read.value().entries.size(), 3u);
}

// The end record is looked for in the last block first, then in the whole window a comment can
// fill: it is found wherever it is, and a signature in the last block that leads to no sound
// directory is passed over for the real record further back.
TEST(ReadArchive, FindsTheEndRecordNearTheEndOrFarBack) {
  std::string decoy = "PK\x05\x06";
  decoy += std::string(16, '\0');
  decoy += std::string("\x00\x00", 2);
  struct Case {
    std::string name;
    std::string comment;
    std::string trailer;
  };
  const std::vector<Case> cases = {
      {"a short comment", std::string(100, 'c'), ""},
      {"a comment longer than a block", std::string(10000, 'c'), ""},
      {"a long comment ending in a signature", std::string(10000, 'c') + decoy, ""},
      {"padding longer than a block", "short", std::string(6000, '\x1A')},
      {"the longest comment", std::string(65535, 'c'), ""},
      {"a copy of the end record in the comment", "copy", ""},
  };
  ForEachCase(cases, [](const Case& c) {
    SCOPED_TRACE(c.name);
    TestArchive layout = ThreeMembers();
    layout.comment = c.comment;
    if (c.comment == "copy") {
      // A comment that holds a copy of the archive's own end record, text after it: the copy
      // leads to the same sound directory, but the record whose comment runs to the end wins.
      layout.comment.clear();
      const std::string plain = BuildZip(layout);
      layout.comment = "x" + plain.substr(plain.size() - 22) + "text after";
    }
    ArchiveOnDisk disk(BuildZip(layout) + c.trailer);
    Result<Archive> read = ReadCentralDirectory(disk.fd());
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_EQ(read.value().comment, layout.comment);
    EXPECT_EQ(read.value().trailer, c.trailer);
    EXPECT_EQ(read.value().entries.size(), 3u);
  });
}

TEST(ReadArchive, TransferPaddingAfterTheCommentIsKept) {
  // XMODEM fills the last block of a download with Ctrl-Z; other transfers use NUL.
  for (const std::string& padding : {std::string(77, '\x1A'), std::string(3, '\0')}) {
    ArchiveOnDisk disk(BuildZip(ThreeMembers()) + padding);
    Result<Archive> read = ReadCentralDirectory(disk.fd());
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_EQ(read.value().comment, ThreeMembers().comment);
    // The comment length in the end record is what separates the comment from the padding; the
    // padding is kept apart as the trailer.
    EXPECT_EQ(read.value().trailer, padding);
  }
}

TEST(ReadArchive, OtherBytesAfterTheCommentAreKeptToo) {
  // A download cut or padded by a web server, or a second copy's head: the archive is sound.
  const std::string junk = "<html>not found</html>\r\n" + std::string("PK\x05\x06", 4);
  ArchiveOnDisk disk(BuildZip(ThreeMembers()) + junk);
  Result<Archive> read = ReadCentralDirectory(disk.fd());
  ASSERT_TRUE(read.ok()) << read.failure().text;
  EXPECT_EQ(read.value().comment, ThreeMembers().comment);
  EXPECT_EQ(read.value().trailer, junk);
  EXPECT_EQ(read.value().entries.size(), 3u);
}

TEST(ReadArchive, ALocatorThatLeadsToNoZip64EndRecordIsOnlyBytes) {
  // The 20 bytes before the end record are the last member's name: its locator signature
  // leads nowhere, or to a ZIP64 signature that starts no sound record.
  const std::vector<uint64_t> targets = {0, 30 + 4, uint64_t{1} << 40};
  ForEachCase(targets, [](uint64_t target) {
    TestArchive layout;
    // Laid out as a locator: signature, disk number, 64-bit target and disk count, 4 + 4 + 8 + 4 =
    // 20 bytes. As the last entry has nothing after its name, these bytes stand right before the
    // end record.
    std::string name = std::string("PK\x06\x07", 4) + std::string(4, '\0');
    test::Put64(name, target);
    test::Put32(name, 1);
    layout.members = {{.name = std::string("AB\x00\x00PK\x06\x06", 8), .data = "first"},
                      {.name = name, .data = "second"}};
    ArchiveOnDisk disk(BuildZip(layout));
    Result<Archive> read = ReadCentralDirectory(disk.fd());
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_FALSE(read.value().zip64());
    ASSERT_EQ(read.value().entries.size(), 2u);
    EXPECT_EQ(read.value().entries[1].name, name);
  });
}

TEST(ReadArchive, ReadsZip64RecordsAndFields) {
  TestArchive layout = ZipSixtyFour();
  layout.prefix = "stub";
  const std::string bytes = BuildZip(layout);
  ArchiveOnDisk disk(bytes);
  Result<Archive> read = ReadCentralDirectory(disk.fd());
  ASSERT_TRUE(read.ok()) << read.failure().text;
  Archive& archive = read.value();
  EXPECT_TRUE(archive.zip64());
  // Both records are kept as raw bytes, here at their fixed lengths of 56 and 20.
  EXPECT_EQ(archive.zip64_end_record.size(), kZip64EndRecordBytes);
  EXPECT_EQ(archive.zip64_locator.size(), kZip64LocatorBytes);
  ASSERT_EQ(archive.entries.size(), 3u);
  EXPECT_EQ(archive.entries[0].local_offset, 4u);
  EXPECT_EQ(archive.entries[1].compressed_size, std::string("cp437 name").size());
  // Counted back from the end of the file: the comment, the 22-byte end record, then 76 bytes for
  // the ZIP64 end record and its locator. The directory must end where these begin.
  EXPECT_EQ(archive.central_offset + archive.central_size,
            bytes.size() - 22 - layout.comment.size() - 76);
  ASSERT_TRUE(ReadLocalHeaders(disk.fd(), archive).ok());
  // The last member's 24-byte ZIP64 descriptor travels with it.
  EXPECT_EQ(archive.entries[2].extent_end - archive.entries[2].data_offset, 5u + 24u);
}

TEST(ReadArchive, TheZip64EndRecordRunsToTheLocatorWithinReason) {
  // Extensible data (or a gap) after the record's fixed part is kept as part of it; a record
  // so far before the locator that no writer would put it there is no record.
  const std::vector<std::size_t> sizes = {0, 100, std::size_t{2} << 20};
  ForEachCase(sizes, [](std::size_t extra_bytes) {
    std::string bytes = BuildZip(ZipSixtyFour());
    // Start of the 20-byte locator. Bytes put in here follow the ZIP64 end record, so the
    // locator's pointer to that record stays right and only the distance between them grows.
    const std::size_t locator = bytes.size() - 22 - ThreeMembers().comment.size() - 20;
    bytes.insert(locator, std::string(extra_bytes, 'x'));
    ArchiveOnDisk disk(bytes);
    Result<Archive> read = ReadCentralDirectory(disk.fd());
    // Of the three sizes only 2 MiB is over this bound. With 100 extra bytes the record is read as
    // 56 + 100 = 156 bytes.
    if (extra_bytes > (1u << 20)) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.failure().text,
                "is damaged (the central directory is not where the end record says)");
      return;
    }
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_EQ(read.value().zip64_end_record.size(), kZip64EndRecordBytes + extra_bytes);
    EXPECT_EQ(read.value().entries.size(), 3u);
  });
}

TEST(ReadArchive, EmptyArchiveHasNoMembers) {
  ArchiveOnDisk disk(BuildZip(TestArchive{.comment = "only a comment"}));
  Result<Archive> read = ReadCentralDirectory(disk.fd());
  ASSERT_TRUE(read.ok()) << read.failure().text;
  EXPECT_TRUE(read.value().entries.empty());
  // With no entries there is no local header to read, and that counts as success.
  EXPECT_TRUE(ReadLocalHeaders(disk.fd(), read.value()).ok());
}

// An end record whose comment length runs past the end of the file, over a sound directory: the
// comment is the bytes that are there, and nothing else is lost.
TEST(ReadArchive, TakesACommentCutShortAsTheBytesThatAreThere) {
  const std::string good = BuildZip(ThreeMembers());
  const std::size_t end = good.size() - 22 - ThreeMembers().comment.size();
  std::string longer = good;
  // Sets the low byte of the comment length to 127 although the comment has only 12 bytes, so it
  // claims more than the file holds.
  longer.replace(end + 20, 1, "\x7F");
  // The first archive loses the line break at the end of its comment. The last one ends right
  // after the 22-byte end record, whose length field still announces 12 bytes.
  const std::vector<TestCase<std::string, std::string>> cases = {
      {good.substr(0, good.size() - 2),
       ThreeMembers().comment.substr(0, ThreeMembers().comment.size() - 2)},
      {longer, ThreeMembers().comment},
      {good.substr(0, end + 22), ""},  // the whole comment gone
  };
  ForEachCase(cases, [&](const auto& c) {
    ArchiveOnDisk disk(c.in);
    Result<Archive> read = ReadCentralDirectory(disk.fd());
    ASSERT_TRUE(read.ok()) << read.failure().text;
    EXPECT_EQ(read.value().comment, c.out);
    // A comment that runs to the end of the file or past it leaves nothing for a trailer.
    EXPECT_EQ(read.value().trailer, "");
    EXPECT_EQ(read.value().entries.size(), 3u);
    EXPECT_TRUE(ReadLocalHeaders(disk.fd(), read.value()).ok());
  });
}

// Damage is found before anything is written: each case must fail, with the kind that decides
// the exit code and the words the user reads.
TEST(ReadArchive, RefusesWhatIsNotASoundArchive) {
  const std::string good = BuildZip(ThreeMembers());
  const std::size_t directory = GetU32(good, good.size() - 22 - ThreeMembers().comment.size() + 16);
  const std::size_t end = good.size() - 22 - ThreeMembers().comment.size();

  auto patched = [&](std::size_t at, std::string_view bytes) {
    std::string copy = good;
    copy.replace(at, bytes.size(), bytes);
    return copy;
  };
  // The first member's local offset: at the directory itself, or past it.
  auto member_at = [&](std::size_t offset) {
    std::string little(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) little[i] = static_cast<char>((offset >> (8 * i)) & 0xFF);
    return patched(directory + 42, little);
  };
  // A ZIP64 archive whose ZIP64 end record is not where its locator says.
  std::string zip64_moved = BuildZip(ZipSixtyFour());
  zip64_moved.replace(zip64_moved.size() - 22 - ThreeMembers().comment.size() - 20 + 8, 1, "\x01");

  struct Case {
    std::string name;
    std::string bytes;
    FailureKind kind;
    const char* text;
    bool in_local_headers;
  };
  const std::vector<Case> cases = {
      {"empty file", "", FailureKind::kBadArchive, "is not a ZIP archive", false},
      {"text file", "just some text\r\n", FailureKind::kBadArchive, "is not a ZIP archive", false},
      {"cut in the data", good.substr(0, 40), FailureKind::kBadArchive, "is truncated", false},
      {"cut in the directory", good.substr(0, directory + 10), FailureKind::kBadArchive,
       "is truncated", false},
      {"spanned", patched(end + 4, std::string("\x01\x00", 2)), FailureKind::kUnsupported,
       "is a spanned archive, which this program does not rewrite", false},
      {"ZIP64 marker without a ZIP64 end record", patched(end + 16, "\xFF\xFF\xFF\xFF"),
       FailureKind::kBadArchive,
       "is damaged (the central directory is not where the end record says)", false},
      {"ZIP64 end record moved", zip64_moved, FailureKind::kBadArchive,
       "is damaged (the central directory is not where the end record says)", false},
      {"ZIP64 field missing", patched(directory + 24, "\xFF\xFF\xFF\xFF"), FailureKind::kBadArchive,
       "is damaged (a member's ZIP64 field is missing or too short)", false},
      {"comment runs past the end over a damaged directory",
       patched(end + 20, "\x7F").replace(directory, 4, "XXXX"), FailureKind::kBadArchive,
       "is truncated", false},
      {"directory moved", patched(end + 16, std::string("\x01\x00\x00\x00", 4)),
       FailureKind::kBadArchive,
       "is damaged (the central directory is not where the end record says)", false},
      {"count too high", patched(end + 8, std::string("\x04\x00\x04\x00", 4)),
       FailureKind::kBadArchive,
       "is damaged (the central directory holds fewer members than it counts)", false},
      {"count too low", patched(end + 8, std::string("\x02\x00\x02\x00", 4)),
       FailureKind::kBadArchive, "is damaged (the central directory holds more than its members)",
       false},
      {"a stub joined to the front", "MZ stub" + good, FailureKind::kBytesBefore,
       "has 7 bytes before its first member that its offsets do not count", false},
      {"member at the directory's offset", member_at(directory), FailureKind::kBadArchive,
       "is damaged (a member lies outside the archive's data)", false},
      {"member past the directory", member_at(directory + 1), FailureKind::kBadArchive,
       "is damaged (a member lies outside the archive's data)", false},
      {"local header overwritten", patched(0, "XXXX"), FailureKind::kBadArchive,
       "is damaged (a member is not where the central directory says)", true},
      {"local name differs", patched(30, "r"), FailureKind::kBadArchive,
       "is damaged (a member's local name differs from its directory entry)", true},
      {"member too long for its place", patched(28, std::string("\xFF\x00", 2)),
       FailureKind::kBadArchive, "is damaged (two members overlap)", true},
  };
  ForEachCase(cases, [&](const Case& c) {
    ArchiveOnDisk disk(c.bytes);
    Result<Archive> read = ReadCentralDirectory(disk.fd());
    Failure failure;
    if (c.in_local_headers) {
      ASSERT_TRUE(read.ok()) << read.failure().text;
      Status locals = ReadLocalHeaders(disk.fd(), read.value());
      ASSERT_FALSE(locals.ok());
      failure = locals.failure();
    } else {
      ASSERT_FALSE(read.ok());
      failure = read.failure();
    }
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_EQ(failure.text, c.text);
  });
}

TEST(ReadArchive, TwoEntriesForOnePlaceAreRefused) {
  std::string bytes = BuildZip(ThreeMembers());
  // Point the second directory entry at the first member.
  const std::size_t end = bytes.size() - 22 - ThreeMembers().comment.size();
  // The first entry has neither extra field nor comment, so the second starts 46 + 10 bytes after
  // the directory does.
  const std::size_t second_entry = GetU32(bytes, end + 16) + 46 + std::string("README.TXT").size();
  // Offset 42 of an entry holds the position of the local header, and zero is where the first
  // member stands. Each entry is well formed by itself, so the first step passes and the second
  // finds the clash.
  bytes.replace(second_entry + 42, 4, std::string(4, '\0'));
  ArchiveOnDisk disk(bytes);
  Result<Archive> damaged = ReadCentralDirectory(disk.fd());
  ASSERT_TRUE(damaged.ok()) << damaged.failure().text;
  Status locals = ReadLocalHeaders(disk.fd(), damaged.value());
  ASSERT_FALSE(locals.ok());
  EXPECT_EQ(locals.failure().text, "is damaged (two members overlap)");
}

TEST(ExtraFields, CountAndRemoveOnlyWholeFieldsOfTheId) {
  const std::string stamp = ExtraField(0x0007, "AV stamp");
  const std::string time = ExtraField(0x5455, "\x03\x01\x02\x03\x04");
  const std::string unix_ids = ExtraField(0x7875, std::string("\x01\x04\xE8\x03\x00\x00", 6));
  struct Case {
    std::string name;
    std::string extra;
    std::size_t stamps;
    std::string without;
  };
  // Fields are walked by their sizes, not searched for the id, so the id inside another field's
  // data does not count. The malformed tail announces 9 bytes but has 2: it is not counted as a
  // stamp, though its id matches, and it is not removed. Three NULs are too short for the 4-byte
  // head of a field and stay as well.
  const std::vector<Case> cases = {
      {"none", "", 0, ""},
      {"only a stamp", stamp, 1, ""},
      {"stamp among others", time + stamp + unix_ids, 1, time + unix_ids},
      {"two stamps", stamp + time + stamp, 2, time},
      // A field whose size runs past the block ends the parse; what follows is kept as it is.
      {"malformed tail", time + stamp + std::string("\x07\x00\x09\x00zz", 6), 1,
       time + std::string("\x07\x00\x09\x00zz", 6)},
      {"padding bytes", stamp + std::string(3, '\0'), 1, std::string(3, '\0')},
      {"stamp id in data", ExtraField(0x5455, std::string("\x07\x00\x00\x00", 4)), 0,
       ExtraField(0x5455, std::string("\x07\x00\x00\x00", 4))},
  };
  ForEachCase(cases, [&](const Case& c) {
    EXPECT_EQ(CountExtraFields(c.extra, kAuthenticityStampId), c.stamps);
    EXPECT_EQ(RemoveExtraFields(c.extra, kAuthenticityStampId), c.without);
  });
}

}  // namespace
}  // namespace dkl::tools
