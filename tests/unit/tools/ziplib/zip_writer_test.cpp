/*
 * Checks archive rewriting by building small ZIPs in memory, editing them and examining the bytes
 * that reach the disk. Most tests go through Rewrite, which turns source bytes and a planning
 * callback into a Rewritten holding both the old and the new state. Assertions then compare that
 * state with the layout and, in many tests, with what libzip makes of the output, so a mistake
 * shared by this library's own reader and writer can still be caught. The parameterised tests run
 * once for each copy path of FileWriter. The last test leaves writing aside and asks whether an
 * edit would change anything.
 */
#include "zip_writer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_edit.h"
#include "support/table_cases.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

using dkl::testing::ForEachCase;
using test::BuildZip;
using test::ExtraField;
using test::ReadWithLibzip;
using test::TempFolder;
using test::TestArchive;
using test::TestMember;
using ::testing::ElementsAre;

// Id 0x0007 is the one ReadWithLibzip counts as stamps. The text is 19 bytes, so with the 4-byte
// field header each stamp adds 23 bytes to a header's extra data.
const std::string kStamp = ExtraField(0x0007, "VERIFIED BY THE BBS");
// An unrelated field of 9 bytes (4 of header, 5 of data) that has to survive when the stamp beside
// it is stripped.
const std::string kTime = ExtraField(0x5455, "\x01\x10\x32\x54\x76");

// The archives are the parsed form and the strings the raw files, so offsets in `before` index
// `before_bytes` and those in `after` index `after_bytes`. The path points into the caller's
// TempFolder and is good only while that folder exists.
struct Rewritten {
  Archive before;
  Archive after;
  std::string before_bytes;
  std::string after_bytes;
  std::filesystem::path path;
};

// Reads `source`, plans, writes the result beside it, and reads the result back.
Rewritten Rewrite(const TempFolder& folder, std::string_view source,
                  const std::function<ArchiveEdit(const Archive&)>& plan, bool kernel_copy = true) {
  Rewritten result;
  result.before_bytes = std::string(source);
  test::WriteFile(folder / "IN.ZIP", source);
  result.path = folder / "OUT.ZIP";
  const int in = open((folder / "IN.ZIP").c_str(), O_RDONLY);
  // O_TRUNC matters because a test may call this several times with one folder: a shorter result
  // must not keep the tail of the previous one.
  const int out = open(result.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  Result<Archive> read = ReadCentralDirectory(in);
  // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. After a
  // failed read the `if` skips the write, and the result carries an empty `before`.
  EXPECT_TRUE(read.ok());
  if (read.ok()) {
    result.before = read.value();
    // Fills in the local header details of the entries before the plan is made, because the plan
    // callback receives this same archive and badge removal also has to deal with local extra
    // fields.
    EXPECT_TRUE(ReadLocalHeaders(in, result.before).ok());
    FileWriter writer(out, kernel_copy);
    const Status written = WriteArchive(in, result.before, plan(result.before), writer);
    EXPECT_TRUE(written.ok()) << written.failure().text;
  }
  close(in);
  close(out);
  result.after_bytes = test::ReadFile(result.path);
  // The result is parsed from a fresh descriptor after the writing one is closed, so `after`
  // reflects what is in the file and not state left in the writer.
  const int again = open(result.path.c_str(), O_RDONLY);
  Result<Archive> reread = ReadCentralDirectory(again);
  EXPECT_TRUE(reread.ok()) << reread.failure().text;
  if (reread.ok()) {
    result.after = reread.value();
    EXPECT_TRUE(ReadLocalHeaders(again, result.after).ok());
  }
  close(again);
  return result;
}

// The slice runs from the member's local header up to, but not including, extent_end. It is a view
// into `file`, so that string must outlive it, and the entry must have been parsed from the same
// bytes.
std::string_view MemberBytes(const std::string& file, const Entry& entry) {
  return std::string_view(file).substr(entry.local_offset, entry.extent_end - entry.local_offset);
}

// Names come in central directory order, which need not be the order of the members in the file.
std::vector<std::string> Names(const Archive& archive) {
  std::vector<std::string> names;
  for (const Entry& entry : archive.entries) names.push_back(entry.name);
  return names;
}

TestArchive Distribution() {
  TestArchive archive;
  // The stamps are spread on purpose: FILE_ID.DIZ has one in both headers, GAME.EXE only in the
  // local one and the third member only in the central one. Code that looks at one header to
  // decide about the other fails on these. The rest adds a member with a data descriptor and a
  // folder entry without data. Tests refer to these members by index, so a change of order breaks
  // them.
  archive.members = {
      {.name = "FILE_ID.DIZ",
       .data = "Best game ever",
       .extra = kStamp,
       .local_extra = kStamp,
       .comment = "uploaded to THE BBS"},
      {.name = "GAME.EXE",
       .data = test::NoiseBytes(3000, 1),
       .extra = kTime,
       .local_extra = kTime + kStamp},
      {.name = "DOCS/\x82T\x90.TXT",
       .data = test::NoiseBytes(700, 2),
       .extra = kTime + kStamp,
       .local_extra = kTime},
      {.name = "DOCS/ADVERT.TXT",
       .data = "call now",
       .comment = "\x1B[5mcall\x1B[0m",
       .descriptor = true},
      {.name = "SAVES/", .data = ""},
  };
  archive.comment = "\x1B[1;31m\xC9\xCD\xCD\xBB THE BBS \xB0\xB1\xB2\r\n";
  return archive;
}

ArchiveEdit DeleteNamed(const Archive& archive, std::vector<std::string> patterns) {
  return PlanDeletion(archive, patterns);
}

// Both ways of copying member data must give the same file.
class WriteArchiveTest : public ::testing::TestWithParam<bool> {
 protected:
  // True selects the kernel copy and false the buffered one; tests must hand it to Rewrite, whose
  // default is true.
  bool kernel_copy() const { return GetParam(); }
  TempFolder folder_;
};

// The pattern ADVERT.TXT has no folder part yet has to remove DOCS/ADVERT.TXT, as the expected
// names show. The prefix makes the first member start at offset 22 instead of 0, so the writer
// can't assume that members begin the file.
TEST_P(WriteArchiveTest, DeletionKeepsEveryOtherMemberByteForByte) {
  TestArchive layout = Distribution();
  layout.prefix = "MZ self-extractor stub";
  const Rewritten result = Rewrite(
      folder_, BuildZip(layout),
      [](const Archive& a) {
        return DeleteNamed(a, {"FILE_ID.DIZ", "ADVERT.TXT"});
      },
      kernel_copy());

  EXPECT_THAT(Names(result.after), ElementsAre("GAME.EXE", "DOCS/\x82T\x90.TXT", "SAVES/"));
  EXPECT_EQ(result.after_bytes.substr(0, layout.prefix.size()), layout.prefix);
  EXPECT_EQ(result.after.comment, layout.comment);
  for (const Entry& kept : result.after.entries) {
    SCOPED_TRACE(kept.name);
    // Kept entries are paired by name because deletion shifts their indices. This relies on the
    // names in the layout being unique.
    const auto original = std::find_if(result.before.entries.begin(), result.before.entries.end(),
                                       [&](const Entry& e) { return e.name == kept.name; });
    ASSERT_NE(original, result.before.entries.end());
    EXPECT_EQ(MemberBytes(result.after_bytes, kept), MemberBytes(result.before_bytes, *original));
    // Only the local header offset of a directory entry may differ.
    EXPECT_EQ(kept.central_header.substr(0, 42), original->central_header.substr(0, 42));
    EXPECT_EQ(kept.extra, original->extra);
    EXPECT_EQ(kept.comment, original->comment);
  }

  std::string why;
  const auto view = ReadWithLibzip(result.path, &why);
  ASSERT_TRUE(view) << why;
  ASSERT_EQ(view->members.size(), 3u);
  // Index 0 in the result is index 1 in the layout, as FILE_ID.DIZ is gone.
  EXPECT_EQ(view->members[0].data, layout.members[1].data);
  EXPECT_EQ(view->members[1].raw_name, "DOCS/\x82T\x90.TXT");
  EXPECT_EQ(view->members[1].data, layout.members[2].data);
  EXPECT_EQ(view->comment, layout.comment);
}

TEST_P(WriteArchiveTest, BadgeRemovalStripsStampsAndCommentsFromBothHeaders) {
  const TestArchive layout = Distribution();
  const Rewritten result = Rewrite(
      folder_, BuildZip(layout), [](const Archive& a) { return PlanBadgeRemoval(a); },
      kernel_copy());

  std::string why;
  const auto view = ReadWithLibzip(result.path, &why);
  ASSERT_TRUE(view) << why;
  ASSERT_EQ(view->members.size(), layout.members.size());
  // Badge removal clears the comments of the members but leaves the comment of the archive itself
  // alone.
  EXPECT_EQ(view->comment, layout.comment);
  for (std::size_t i = 0; i < layout.members.size(); ++i) {
    SCOPED_TRACE(layout.members[i].name);
    const test::LibzipMember& member = view->members[i];
    EXPECT_EQ(member.raw_name, layout.members[i].name);
    EXPECT_EQ(member.data, layout.members[i].data);
    EXPECT_EQ(member.comment, "");
    EXPECT_EQ(member.central_stamps, 0);
    EXPECT_EQ(member.local_stamps, 0);
    // The expected value is computed with RemoveExtraFields from the library, so this shows that
    // the file agrees with that function. The comparisons with kTime after the loop don't depend
    // on it.
    EXPECT_EQ(result.after.entries[i].extra,
              RemoveExtraFields(layout.members[i].extra, kAuthenticityStampId));
    EXPECT_EQ(result.after.entries[i].local_extra,
              RemoveExtraFields(layout.members[i].local_extra, kAuthenticityStampId));
  }
  // The time stamps stay where they were.
  EXPECT_EQ(result.after.entries[1].local_extra, kTime);
  // This extra data went in as 9 bytes of time field and 23 bytes of stamp, 32 in all; the first 9
  // must come out unchanged.
  EXPECT_EQ(result.after.entries[2].extra, kTime);
}

TEST_P(WriteArchiveTest, DeletingEveryMemberLeavesAValidEmptyArchive) {
  TestArchive layout = Distribution();
  const Rewritten result = Rewrite(
      folder_, BuildZip(layout), [](const Archive& a) { return DeleteNamed(a, {"*.*"}); },
      kernel_copy());
  EXPECT_TRUE(result.after.entries.empty());
  // What remains is the end record, 22 bytes without its comment, and the comment. The pattern *.*
  // has to take SAVES/ too, although that name has no dot.
  EXPECT_EQ(result.after_bytes.size(), 22 + layout.comment.size());
  std::string why;
  const auto view = ReadWithLibzip(result.path, &why);
  ASSERT_TRUE(view) << why;
  EXPECT_TRUE(view->members.empty());
  EXPECT_EQ(view->comment, layout.comment);
}

TEST_P(WriteArchiveTest, TransferPaddingStaysAtTheEnd) {
  const std::string padding(100, '\x1A');
  const Rewritten result = Rewrite(
      folder_, BuildZip(Distribution()) + padding,
      [](const Archive& a) {
        ArchiveEdit edit = PlanDeletion(a, {"*.DIZ"});
        // Replacing the comment in the same edit changes its length, so the padding has to move
        // with the new end of the archive instead of staying at its old offset.
        edit.comment = "new";
        return edit;
      },
      kernel_copy());
  EXPECT_EQ(result.after_bytes.substr(result.after_bytes.size() - padding.size()), padding);
  EXPECT_EQ(result.after.comment, "new");
  EXPECT_EQ(result.after.entries.size(), Distribution().members.size() - 1);
}

TEST_P(WriteArchiveTest, BytesAfterTheCommentStayOnlyWhereTheEndRecordStaysFindable) {
  const std::string junk = "trailing junk from a download";
  // Found by fuzzing: an end record in the junk that lines up with the new layout would be
  // read instead of ours (and some readers take the last signature whatever it points at).
  std::string signed_junk = "junk" + std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // `kept` is what KeepsTrailer must answer and also what must be found in the file. The junk is
  // 29 bytes long: a comment of kMaxCommentBytes - 29 still leaves room for it, and one byte more
  // pushes the end record beyond the distance a reader searches back from the end of the file.
  struct Case {
    std::string name;
    std::string trailer;
    std::size_t comment_bytes;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"short comment", junk, 10, true},
      {"comment and junk fill the reach exactly", junk, kMaxCommentBytes - junk.size(), true},
      {"one byte too many", junk, kMaxCommentBytes - junk.size() + 1, false},
      {"an end record signature in the junk", signed_junk, 10, false},
  };
  ForEachCase(cases, [&](const Case& c) {
    const std::string comment(c.comment_bytes, 'c');
    const Rewritten result = Rewrite(
        folder_, BuildZip(Distribution()) + c.trailer,
        [&](const Archive& a) {
          ArchiveEdit edit = PlanComment(a, comment);
          // Asks the predicate while the plan is at hand; the trailer check after the rewrite then
          // proves that the writer acted on the same answer.
          EXPECT_EQ(KeepsTrailer(a, edit), c.kept);
          return edit;
        },
        kernel_copy());
    EXPECT_EQ(result.after.comment, comment);
    EXPECT_EQ(result.after.trailer, c.kept ? c.trailer : "");
    // libzip's consistency check refuses any bytes after the comment; the end-to-end tests
    // read the kept ones with other readers.
    if (c.kept) return;
    // Reached by the cases whose trailer was dropped, where the comment is the last thing in the
    // file.
    std::string why;
    const auto view = ReadWithLibzip(result.path, &why);
    ASSERT_TRUE(view) << why;
    EXPECT_EQ(view->comment, comment);
  });
}

TEST(WriteArchive, ACommentHoldingAnEndRecordThatWouldBeReadInsteadIsRefused) {
  TempFolder folder;
  const std::string source = BuildZip(Distribution());
  test::WriteFile(folder / "IN.ZIP", source);
  const int in = open((folder / "IN.ZIP").c_str(), O_RDONLY);
  Result<Archive> read = ReadCentralDirectory(in);
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(ReadLocalHeaders(in, read.value()).ok());
  // The new comment starts right after the end record, which stays where it is: an empty
  // directory "ending" there would make a sound archive of its own.
  const uint64_t comment_offset = read.value().end_offset + 22;
  // The four bytes of "art " put the signature at comment_offset + 4. Zeroed disk numbers and
  // counts follow, then a directory size of 0 and an offset of comment_offset + 4, so the empty
  // directory ends exactly where this record starts. The zero comment length makes the record end
  // with the file, which leaves nothing in it for a reader to object to.
  std::string comment = "art ";
  comment += std::string("PK\x05\x06", 4) + std::string(8, '\0');
  test::Put32(comment, 0);
  test::Put32(comment, static_cast<uint32_t>(comment_offset + 4));
  test::Put16(comment, 0);
  const int out = open((folder / "OUT.ZIP").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  FileWriter writer(out);
  const Status written = WriteArchive(in, read.value(), PlanComment(read.value(), comment), writer);
  close(in);
  close(out);
  ASSERT_FALSE(written.ok());
  // The kind is checked as well as the text: the refusal has to be reported as bad input, not as a
  // failure to write.
  EXPECT_EQ(written.failure().kind, FailureKind::kBadInput);
  EXPECT_EQ(written.failure().text,
            "comment holds an end record that would hide the archive's own");
}

TEST_P(WriteArchiveTest, Zip64ArchiveStaysZip64WithItsOffsetsBroughtUpToDate) {
  TestArchive layout = Distribution();
  layout.zip64 = true;
  const Rewritten result = Rewrite(
      folder_, BuildZip(layout),
      [](const Archive& a) {
        ArchiveEdit edit = PlanDeletion(a, {"FILE_ID.DIZ"});
        edit.comment = "new";
        return edit;
      },
      kernel_copy());
  EXPECT_TRUE(result.after.zip64());
  ASSERT_EQ(result.after.entries.size(), layout.members.size() - 1);
  // Each kept member is where its ZIP64 field says, byte for byte as it was.
  for (std::size_t i = 0; i < result.after.entries.size(); ++i) {
    const Entry& after = result.after.entries[i];
    // The first member was deleted, so entry i of the result was entry i + 1 of the source.
    const Entry& before = result.before.entries[i + 1];
    EXPECT_EQ(MemberBytes(result.after_bytes, after), MemberBytes(result.before_bytes, before));
    // Byte 42 of a central header is its 32-bit offset field. It must keep the marker, because the
    // marker sends readers to the ZIP64 field where the updated offset is; that field is rewritten
    // in place, so the extra data keeps its length.
    EXPECT_EQ(GetU32(after.central_header, 42), 0xFFFFFFFFu);
    EXPECT_EQ(after.extra.size(), before.extra.size());
  }
  // FILE_ID.DIZ took 98 bytes: 30 of header, 11 of name, 43 of extra fields and 14 of data.
  // GAME.EXE therefore moves from offset 98 to 0.
  EXPECT_EQ(result.after.entries[0].local_offset, 0u);
  std::string why;
  const auto view = ReadWithLibzip(result.path, &why);
  ASSERT_TRUE(view) << why;
  ASSERT_EQ(view->members.size(), layout.members.size() - 1);
  EXPECT_EQ(view->members[0].data, layout.members[1].data);
  EXPECT_EQ(view->comment, "new");
}

TEST_P(WriteArchiveTest, PlainArchiveGetsNoZip64Records) {
  const Rewritten result = Rewrite(
      folder_, BuildZip(Distribution()),
      [](const Archive& a) { return PlanDeletion(a, {"GAME.EXE"}); }, kernel_copy());
  EXPECT_FALSE(result.after.zip64());
  // The search covers member data too. The noise comes from a fixed seed, so the outcome is
  // repeatable, but another seed or size could in principle contain these four bytes by chance.
  EXPECT_EQ(result.after_bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
}

TEST_P(WriteArchiveTest, NewCommentIsStoredAsGivenAndMembersUntouched) {
  const TestArchive layout = Distribution();
  std::string comment = "\xDA\xC4\xC4\xBF\x1B[0;1;36m Visit \x1B[5mus\x1B[0m\r\n";
  // The explicit length is needed because the first byte is NUL; without it the string would be
  // built empty and the test would no longer cover NUL bytes in a comment.
  comment += std::string("\0\x0C\xFF", 3);
  const Rewritten result = Rewrite(
      folder_, BuildZip(layout), [&](const Archive& a) { return PlanComment(a, comment); },
      kernel_copy());
  const std::size_t tail = 22 + layout.comment.size();
  // Everything before the old end record, central directory included, must be identical, since a
  // new comment moves no member.
  const std::size_t data = result.before_bytes.size() - tail;
  EXPECT_EQ(result.after_bytes.substr(0, data), result.before_bytes.substr(0, data));
  EXPECT_EQ(result.after.comment, comment);
  std::string why;
  const auto view = ReadWithLibzip(result.path, &why);
  ASSERT_TRUE(view) << why;
  EXPECT_EQ(view->comment, comment);
}

// The generated names end in Kernel or Buffer, which tells from a failure alone which copy path
// broke.
INSTANTIATE_TEST_SUITE_P(CopyPath, WriteArchiveTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Kernel" : "Buffer"; });

TEST(WriteArchive, KeepsFileOrderAndDirectoryOrderWhenTheyDiffer) {
  TempFolder folder;
  TestArchive layout;
  layout.members = {{.name = "A.TXT", .data = "aaaa"},
                    {.name = "B.TXT", .data = "bbbb", .local_extra = kStamp},
                    {.name = "C.TXT", .data = "cccc"},
                    {.name = "D.TXT", .data = "dddd"}};
  // The directory lists D, B, A, C, while in the source file A starts at 0, B at 39, C at 101 and
  // D at 140. New offsets thus can't be handed out by walking the directory; they have to follow
  // the file order and be matched back to the entries.
  layout.directory_order = {3, 1, 0, 2};
  const Rewritten result = Rewrite(folder, BuildZip(layout), [](const Archive& a) {
    // Two plans for the same archive are merged: the stripping comes from the first and the keep
    // flags from the second. This works because both index their members like a.entries.
    ArchiveEdit edit = PlanBadgeRemoval(a);
    ArchiveEdit deletion = PlanDeletion(a, {"C.TXT"});
    for (std::size_t i = 0; i < a.entries.size(); ++i)
      edit.members[i].keep = deletion.members[i].keep;
    return edit;
  });
  EXPECT_THAT(Names(result.after), ElementsAre("D.TXT", "B.TXT", "A.TXT"));
  std::vector<uint32_t> offsets;
  for (const Entry& entry : result.after.entries) offsets.push_back(entry.local_offset);
  // In the file: A, B, D.
  EXPECT_LT(offsets[2], offsets[1]);
  // D is first in the directory but last in the file, so offsets[0] is the largest.
  EXPECT_LT(offsets[1], offsets[0]);
  std::string why;
  const auto view = ReadWithLibzip(result.path, &why);
  ASSERT_TRUE(view) << why;
  EXPECT_EQ(view->members[0].data, "dddd");
  EXPECT_EQ(view->members[1].data, "bbbb");
}

TEST(WriteArchive, CompressedMembersFromAnotherWriterStayReadable) {
  TempFolder folder;
  // libzip writes the source, deflated, with its own header layout.
  int error = 0;
  zip_t* source = zip_open((folder / "LIB.ZIP").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(source, nullptr);
  const std::string text(20000, 'x');
  const std::string noise = test::NoiseBytes(5000, 7);
  // The pairs hold pointers to strings that outlive the loop. With a last argument of 0,
  // zip_source_buffer neither copies nor frees the bytes, and libzip reads them when the archive
  // is closed.
  for (const auto& [name, data] : {std::pair{"TEXT.TXT", &text}, std::pair{"BBS.NFO", &noise},
                                   std::pair{"SUB/DATA.BIN", &noise}}) {
    zip_source_t* bytes = zip_source_buffer(source, data->data(), data->size(), 0);
    ASSERT_GE(zip_file_add(source, name, bytes, 0), 0);
  }
  // The archive is written out here, so LIB.ZIP can't be read before this call succeeds.
  ASSERT_EQ(zip_close(source), 0);

  const Rewritten result = Rewrite(folder, test::ReadFile(folder / "LIB.ZIP"),
                                   [](const Archive& a) { return DeleteNamed(a, {"*.NFO"}); });
  std::string why;
  const auto view = ReadWithLibzip(result.path, &why);
  ASSERT_TRUE(view) << why;
  ASSERT_EQ(view->members.size(), 2u);
  // libzip inflates the data before the comparison, so a match shows that the compressed bytes and
  // the header fields describing them came through together.
  EXPECT_EQ(view->members[0].data, text);
  EXPECT_EQ(view->members[1].raw_name, "SUB/DATA.BIN");
  EXPECT_EQ(view->members[1].data, noise);
}

TEST(ChangesArchive, EditsThatChangeNothingAreNoChange) {
  TestArchive clean;
  clean.members = {{.name = "GAME.EXE", .data = "mz", .extra = kTime, .local_extra = kTime},
                   {.name = "README.TXT", .data = "hi"}};
  clean.comment = "\xB0 same \xB0";
  TempFolder folder;
  test::WriteFile(folder / "C.ZIP", BuildZip(clean));
  const int fd = open((folder / "C.ZIP").c_str(), O_RDONLY);
  Result<Archive> read = ReadCentralDirectory(fd);
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(ReadLocalHeaders(fd, read.value()).ok());
  // Planning and comparing work on the parsed archive in memory, so the file is no longer needed.
  close(fd);
  const Archive& archive = read.value();

  struct Case {
    std::string name;
    ArchiveEdit edit;
    bool changes;
  };
  // What counts is the effect of an edit, not whether one was asked for: setting the same comment,
  // or deleting by patterns that match nothing, is no change, while one added space is. The
  // lower-case readme.txt must match README.TXT, so names compare without regard to case.
  const std::vector<Case> cases = {
      {"no edit", ArchiveEdit(archive), false},
      {"same comment", PlanComment(archive, clean.comment), false},
      {"other comment", PlanComment(archive, clean.comment + " "), true},
      {"comment removed", PlanComment(archive, ""), true},
      {"nothing to strip", PlanBadgeRemoval(archive), false},
      {"no name matches", PlanDeletion(archive, {"FILE_ID.DIZ", "*.NFO"}), false},
      {"a name matches", PlanDeletion(archive, {"readme.txt"}), true},
  };
  ForEachCase(cases, [&](const Case& c) { EXPECT_EQ(ChangesArchive(archive, c.edit), c.changes); });
}

}  // namespace
}  // namespace dkl::tools
