// Edits in place against the copy: the same bytes either way, the same file kept in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "archive_edit.h"
#include "edit_archive_file.h"
#include "file_writer.h"
#include "support/table_cases.h"
#include "zip_fixture.h"
#include "zip_writer.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;
using dkl::testing::ForEachCase;
using test::BuildZip;
using test::TempFolder;
using test::TestArchive;
using test::TestMember;

// The id 0x0007 marks the field as the kind badge removal strips. Sample() sets it through extra
// and the local-header case through local_extra, so one stamp serves both kinds of case.
const std::string kStamp = test::ExtraField(0x0007, "AUTHENTIC");
// utimensat takes the access time first and the modification time second. The 500 nanoseconds in
// the second entry expose an edit that restores the date in whole seconds only.
const timespec kOldTimes[2] = {{700000000, 0}, {800000000, 500}};

// The order of the members matters: kDeleteFirst and kDeleteLastTwo rely on it by name, and other
// tests change members[1] or members.back() for the case they need.
TestArchive Sample() {
  TestArchive archive;
  archive.members = {{.name = "FILE_ID.DIZ", .data = "about", .comment = "stamped"},
                     {.name = "GAME.EXE", .data = test::NoiseBytes(300000, 3), .extra = kStamp},
                     {.name = "ADVERT.TXT", .data = "call now", .comment = "advert"}};
  archive.comment = "old comment";
  return archive;
}

// The check is not fatal: if stat fails, the test is marked failed and the caller goes on with a
// zeroed structure.
struct stat StatOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0);
  return status;
}

// This has to follow the write of the file, which would set a fresh modification time. A failed
// ASSERT here leaves only this helper, not the test that called it.
void SetOldTimes(const fs::path& path) {
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), kOldTimes, 0), 0);
}

// Only the modification time is compared, because reading the archive may move its access time.
void ExpectOldTimes(const fs::path& path) {
  const struct stat status = StatOf(path);
  EXPECT_EQ(status.st_mtim.tv_sec, kOldTimes[1].tv_sec);
  EXPECT_EQ(status.st_mtim.tv_nsec, kOldTimes[1].tv_nsec);
}

struct EditCase {
  std::string name;
  std::string bytes;
  EditPlanner plan;
  // Handed on to EditArchiveFile by the tests. The cases that plan with kNoBadges set it, since a
  // stamp may sit in a local header as well as in the directory.
  bool plan_needs_local_headers = false;
};

// The text is captured by value, so the planner can be stored in a case table and run after the
// argument is gone.
EditPlanner Comment(std::string text) {
  return [text](const Archive& a) { return PlanComment(a, text); };
}
// The only member kept, FILE_ID.DIZ, lies before both deleted ones, so its bytes stay where they
// are and only what follows them has to be written again.
const EditPlanner kDeleteLastTwo = [](const Archive& a) {
  return PlanDeletion(a, {"GAME.EXE", "ADVERT.TXT"});
};
// The counterpart of kDeleteLastTwo: both kept members lie behind the deleted one, so closing the
// gap moves their data.
const EditPlanner kDeleteFirst = [](const Archive& a) { return PlanDeletion(a, {"FILE_ID.DIZ"}); };
const EditPlanner kNoBadges = PlanBadgeRemoval;

// Each case leaves the kept members' data at its old offset, so new bytes are needed only from the
// directory on, or from the first deleted member when the last ones go. Both the in-place test and
// the BuildTail test run over this table.
std::vector<EditCase> TailEdits() {
  TestArchive descriptor = Sample();
  descriptor.members.back().descriptor = true;
  TestArchive stub = Sample();
  stub.prefix = "MZ self-extractor stub";
  return {
      {"comment grows past the old tail", BuildZip(Sample()), Comment(std::string(5000, '\xB0'))},
      {"comment shrinks to nothing", BuildZip(Sample()), Comment("")},
      {"badges of the directory only", BuildZip(Sample()), kNoBadges, true},
      {"members stored last deleted", BuildZip(Sample()), kDeleteLastTwo},
      {"transfer padding after the comment", BuildZip(Sample()) + std::string("\x1A\x1A\0\0", 4),
       Comment("new")},
      {"last member followed by its descriptor", BuildZip(descriptor), Comment("new")},
      {"bytes before the first member", BuildZip(stub), Comment("new")},
  };
}

TEST(TailEdit, GivesTheBytesOfACopyInTheSameFileAndKeepsTheDate) {
  ForEachCase(TailEdits(), [&](const EditCase& c) {
    TempFolder folder;
    const fs::path in_place = folder / "PLACE.ZIP";
    const fs::path copied = folder / "COPY.ZIP";
    for (const fs::path& path : {in_place, copied}) {
      test::WriteFile(path, c.bytes);
      SetOldTimes(path);
    }
    // Taken before the edit: an unchanged inode afterwards shows that the file itself was edited
    // and not replaced by a new one under the same name.
    const ino_t inode = StatOf(in_place).st_ino;
    // libzip refuses transfer padding; every other archive here it reads before and after.
    const bool libzip_reads = test::ReadWithLibzip(in_place).has_value();

    // The same plan runs once by each method on files with equal bytes, so the copy serves as the
    // expected result for the edit in place.
    for (const auto& [path, method] :
         {std::pair{in_place, EditMethod::kCheapest}, std::pair{copied, EditMethod::kCopy}}) {
      const Result<EditOutcome> outcome = EditArchiveFile(
          path, c.plan, {.plan_needs_local_headers = c.plan_needs_local_headers, .method = method});
      ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
      EXPECT_EQ(outcome.value(), EditOutcome::kRewritten);
      ExpectOldTimes(path);
    }
    EXPECT_EQ(StatOf(in_place).st_ino, inode);
    EXPECT_EQ(test::ReadFile(in_place), test::ReadFile(copied));
    std::string error;
    // Readability is compared with what it was before the edit and not required outright, so the
    // padded archive, refused both times, passes too.
    EXPECT_EQ(test::ReadWithLibzip(in_place, &error).has_value(), libzip_reads) << error;
  });
}

// The first tail of an edit in place goes past the end of the file: there it must be the live
// one, its records pointing at its own directory.
TEST(BuildTail, PointsAtItsOwnDirectoryWhereverItIsWritten) {
  ForEachCase(TailEdits(), [&](const EditCase& c) {
    TempFolder folder;
    test::WriteFile(folder / "A.ZIP", c.bytes);
    const int fd = open((folder / "A.ZIP").c_str(), O_RDWR);
    Result<Archive> archive = ReadCentralDirectory(fd);
    ASSERT_TRUE(archive.ok());
    // Read for every case, whatever its plan_needs_local_headers says, so that the badge planner
    // finds the local extra fields filled in.
    ASSERT_TRUE(ReadLocalHeaders(fd, archive.value()).ok());
    const ArchiveEdit edit = c.plan(archive.value());
    std::vector<uint64_t> offsets;
    // These edits move no data, so the old local offsets are also the new ones. The list has one
    // offset for each entry of the archive, deleted ones included.
    for (const Entry& entry : archive.value().entries) offsets.push_back(entry.local_offset);
    // The 1000 bytes skipped become a hole that reads as zeros. The old directory and end record
    // stay in front of it, so the read below has two tails to choose from.
    const uint64_t past_the_end = c.bytes.size() + 1000;
    FileWriter out(fd, true, past_the_end);
    ASSERT_TRUE(WriteTail(archive.value(), edit, offsets, out).ok());
    const Result<std::string> built = BuildTail(archive.value(), edit, offsets, past_the_end);
    ASSERT_TRUE(built.ok());
    // WriteTail and BuildTail must agree on length: the writer started at past_the_end and has to
    // stop exactly one built tail further on.
    EXPECT_EQ(out.position(), past_the_end + built.value().size());
    const Result<Archive> live = ReadCentralDirectory(fd);
    ASSERT_TRUE(live.ok()) << live.failure().text;
    // The tail starts with its directory, so the directory's offset is the place the tail was
    // written to. The old offset here would mean that the earlier tail was still the live one.
    EXPECT_EQ(live.value().central_offset, past_the_end);
    // An edit that carries no comment, such as a deletion, must keep the archive's own.
    EXPECT_EQ(live.value().comment, edit.comment.value_or(archive.value().comment));
    close(fd);
  });
}

TEST(TailEdit, EditsThatMoveDataAreCopied) {
  TestArchive local_stamp = Sample();
  // Taking a field out of a local header shortens the header, so the member's data and all that
  // follows would have to move.
  local_stamp.members[1].local_extra = kStamp;
  const std::vector<EditCase> cases = {
      {"a member before a kept one deleted", BuildZip(Sample()), kDeleteFirst},
      {"a stamp in a local header", BuildZip(local_stamp), kNoBadges, true},
      {"every member deleted", BuildZip(Sample()),
       [](const Archive& a) { return PlanDeletion(a, {"*.*"}); }},
  };
  ForEachCase(cases, [&](const EditCase& c) {
    TempFolder folder;
    const fs::path archive = folder / "A.ZIP";
    test::WriteFile(archive, c.bytes);
    SetOldTimes(archive);
    const ino_t inode = StatOf(archive).st_ino;
    const Result<EditOutcome> outcome = EditArchiveFile(
        archive, c.plan,
        {.plan_needs_local_headers = c.plan_needs_local_headers, .method = EditMethod::kCheapest});
    ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
    // kCheapest was asked for, so a new inode shows that the edit was not made in place. That also
    // holds when every member goes and no kept data is left to move.
    EXPECT_NE(StatOf(archive).st_ino, inode);
    ExpectOldTimes(archive);
    EXPECT_TRUE(test::ReadWithLibzip(archive));
  });
}

// An archive with another name is copied, never edited in place: the other name keeps the
// original bytes, and the edited name keeps the owner, mode and extended attributes.
TEST(TailEdit, LeavesOtherNamesAloneAndKeepsOwnerModeAndExtendedAttributes) {
  TempFolder folder;
  const fs::path archive = folder / "A.ZIP";
  const fs::path other_name = folder / "B.ZIP";
  TestArchive small;
  small.members = {{.name = "README.TXT", .data = "read me"}};
  const std::string original = BuildZip(small);
  test::WriteFile(archive, original);
  ASSERT_EQ(link(archive.c_str(), other_name.c_str()), 0);
  // The mode includes the set-group-ID bit, and st_mode is compared whole below, so a copy that
  // carried over only the permission bits would fail.
  ASSERT_EQ(chmod(archive.c_str(), 02640), 0);
  // Not every file system takes user attributes, so the attribute is checked at the end only if it
  // could be set here.
  const bool has_xattr = setxattr(archive.c_str(), "user.DOSATTRIB", "0x21", 4, 0) == 0;
  const struct stat before = StatOf(archive);

  const Result<EditOutcome> outcome = EditArchiveFile(archive, Comment("linked"));
  ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
  const struct stat after = StatOf(archive);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  const auto view = test::ReadWithLibzip(archive);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->comment, "linked");
  EXPECT_EQ(test::ReadFile(other_name), original);
  // The old inode now belongs to B.ZIP alone, with its link count down from two to one: A.ZIP was
  // given a new file and the shared one was left untouched.
  EXPECT_EQ(StatOf(other_name).st_ino, before.st_ino);
  EXPECT_EQ(StatOf(other_name).st_nlink, 1u);
  if (has_xattr) {
    // getxattr stores four bytes and no terminator; the zeroed buffer supplies the one
    // EXPECT_STREQ needs.
    char value[8] = {};
    EXPECT_EQ(getxattr(archive.c_str(), "user.DOSATTRIB", value, sizeof value), 4);
    EXPECT_STREQ(value, "0x21");
  }
}

// Where the folder cannot take the copy, the edit of a linked archive is refused with the
// reason, and both names keep the original.
TEST(TailEdit, ALinkedArchiveInAFolderThatTakesNoCopyIsRefused) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  TempFolder folder;
  fs::create_directory(folder / "ro");
  const fs::path archive = folder / "ro" / "A.ZIP";
  const fs::path other_name = folder / "B.ZIP";
  TestArchive small;
  small.members = {{.name = "README.TXT", .data = "read me"}};
  const std::string original = BuildZip(small);
  test::WriteFile(archive, original);
  ASSERT_EQ(link(archive.c_str(), other_name.c_str()), 0);
  // Write permission goes only after the archive and its second name exist, since creating A.ZIP
  // needs it. With 0555 files in the folder can be opened, but none can be created or renamed
  // there.
  ASSERT_EQ(chmod((folder / "ro").c_str(), 0555), 0);

  const Result<EditOutcome> outcome = EditArchiveFile(archive, Comment("linked"));
  // Restored before the first assertion, which may end the test early: the temporary folder could
  // not be emptied while this one is read-only.
  chmod((folder / "ro").c_str(), 0755);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.failure().kind, FailureKind::kWriteFailed);
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(outcome.failure().text.rfind("has other names (hard links)", 0), 0u)
      << outcome.failure().text;
  EXPECT_EQ(test::ReadFile(archive), original);
  EXPECT_EQ(test::ReadFile(other_name), original);
}

// Archives with bytes that no record claims, or with headers that disagree: an edit keeps every
// byte it does not remove or must change.
struct QuirkCase {
  std::string name;
  TestArchive archive;
};

std::vector<QuirkCase> Quirks() {
  // Builds the common three-member archive and lets the case change it. The "between" gap after
  // ADVERT.TXT is in every case, which is why the first one changes nothing.
  const auto with = [](auto change) {
    TestArchive archive;
    archive.members = {{.name = "README.TXT", .data = "read me"},
                       {.name = "ADVERT.TXT", .data = "call now", .gap_after = "between"},
                       {.name = "GAME.EXE", .data = test::NoiseBytes(4000, 5)}};
    archive.comment = "old comment";
    change(archive);
    return archive;
  };
  return {
      {"bytes of no record between two members", with([](TestArchive&) {})},
      {"a gap before the directory",
       with([](TestArchive& a) { a.members.back().gap_after = "PK\x01\x02 not a directory"; })},
      {"central compressed size short of the data",
       with([](TestArchive& a) { a.members.back().central_size_short = 2; })},
      {"descriptor announced by the local header only",
       with([](TestArchive& a) { a.members.back().descriptor_local_only = true; })},
      {"ZIP64 with an end record of its own values", with([](TestArchive& a) {
         a.zip64 = true;
         a.odd_end_record = true;
       })},
      {"ZIP64 descriptor of the last member", with([](TestArchive& a) {
         a.zip64 = true;
         a.members.back().descriptor = true;
       })},
  };
}

// Builds the expected bytes without the code under test: cut after the fixed part of the last end
// record, set the length at offset 20, append the text. For "new" the length becomes 3. The old
// comment must hold no end record signature, or rfind would stop inside it.
std::string WithComment(std::string bytes, std::string_view comment) {
  const std::size_t end = bytes.rfind(std::string_view("PK\x05\x06", 4));
  bytes.resize(end + kEndRecordBytes);
  PutU16(bytes, end + 20, static_cast<uint16_t>(comment.size()));
  return bytes + std::string(comment);
}

// The archive without member `index`: its own bytes go, the bytes of no record after it stay.
TestArchive Without(TestArchive archive, std::size_t index) {
  // Saved first, because erase destroys the member that owns it. Without member 1, "between" moves
  // to README.TXT's gap; without member 0 there is no earlier member, so the gap joins the prefix.
  const std::string gap = archive.members[index].gap_after;
  archive.members.erase(archive.members.begin() + static_cast<std::ptrdiff_t>(index));
  if (index == 0) {
    archive.prefix += gap;
  } else {
    archive.members[index - 1].gap_after += gap;
  }
  return archive;
}

// A field of the end record whose value changes holds the new value, whatever it held before.
std::string Deleted(const TestArchive& archive, std::size_t index) {
  std::string bytes = BuildZip(Without(archive, index));
  if (archive.odd_end_record) {
    const std::size_t record = bytes.rfind(std::string_view("PK\x06\x06", 4));
    const std::size_t end = bytes.rfind(std::string_view("PK\x05\x06", 4));
    // Offsets 40 and 48 of the ZIP64 record hold the directory's size and offset, and 12 and 16
    // are their places in the end record. A deletion changes both values, so the odd ones built in
    // must give way to the real ones.
    PutU32(bytes, end + 12, static_cast<uint32_t>(GetU64(bytes, record + 40)));
    PutU32(bytes, end + 16, static_cast<uint32_t>(GetU64(bytes, record + 48)));
  }
  return bytes;
}

TEST(TailEdit, KeepsEveryByteNoRecordClaims) {
  ForEachCase(Quirks(), [&](const QuirkCase& c) {
    const std::string original = BuildZip(c.archive);
    struct Run {
      std::string what;
      EditPlanner plan;
      std::optional<std::string> result;  // nothing: unchanged
    };
    const std::vector<Run> runs = {
        {"the same comment", Comment(c.archive.comment), std::nullopt},
        {"no member matched", [](const Archive& a) { return PlanDeletion(a, {"NO.SUCH"}); },
         std::nullopt},
        {"nothing to strip", kNoBadges, std::nullopt},
        {"a new comment", Comment("new"), WithComment(original, "new")},
        {"a member between two deleted",
         [](const Archive& a) { return PlanDeletion(a, {"ADVERT.TXT"}); }, Deleted(c.archive, 1)},
        {"the first member deleted",
         [](const Archive& a) { return PlanDeletion(a, {"README.TXT"}); }, Deleted(c.archive, 0)},
        // Bytes of no record after the last member stay, before the new directory.
        {"the last member deleted", [](const Archive& a) { return PlanDeletion(a, {"GAME.EXE"}); },
         Deleted(c.archive, 2)},
    };
    for (const Run& run : runs) {
      // A run with no result expects kUnchanged from both methods: even kCopy must not replace the
      // file when there is nothing to change.
      for (const EditMethod method : {EditMethod::kCheapest, EditMethod::kCopy}) {
        SCOPED_TRACE(run.what + (method == EditMethod::kCopy ? ", copied" : ", cheapest"));
        TempFolder folder;
        const fs::path archive = folder / "A.ZIP";
        test::WriteFile(archive, original);
        SetOldTimes(archive);
        const ino_t inode = StatOf(archive).st_ino;
        const Result<EditOutcome> outcome = EditArchiveFile(
            archive, run.plan, {.plan_needs_local_headers = true, .method = method});
        ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
        EXPECT_EQ(outcome.value(), run.result ? EditOutcome::kRewritten : EditOutcome::kUnchanged);
        EXPECT_EQ(test::ReadFile(archive), run.result.value_or(original));
        ExpectOldTimes(archive);
        // The inode is checked only here, because a rewritten archive may rightly be the same file
        // or a new one, depending on the method and the edit.
        if (!run.result) {
          EXPECT_EQ(StatOf(archive).st_ino, inode);
        }
      }
    }
  });
}

// Bytes of no record put between the data and the directory.
std::string WithDeadBytesBeforeDirectory(const TestArchive& archive, std::string_view dead) {
  std::string bytes = BuildZip(archive);
  // Counted back from the end of the file, which holds only while nothing follows the comment.
  const std::size_t end = bytes.size() - kEndRecordBytes - archive.comment.size();
  const uint32_t directory = GetU32(bytes, end + 16);
  bytes.insert(directory, dead);
  // The insertion pushes the end record back too, so its offset field is now at end + dead.size()
  // + 16. With 8 dead bytes, a directory at 1000 is recorded at 1008.
  PutU32(bytes, end + dead.size() + 16, static_cast<uint32_t>(directory + dead.size()));
  return bytes;
}

TEST(TailEdit, BytesAfterADescriptorOfUnknownFormAreKept) {
  // A descriptor after ZIP64 sizes is eight bytes longer than the signed 32-bit form.
  TestArchive zip64 = Sample();
  zip64.members.back().descriptor = true;
  // A ZIP64 field in the local header suggests 64-bit sizes in the descriptor, though the one
  // BuildZip writes has the 16-byte form.
  zip64.members.back().local_extra = test::ExtraField(0x0001, std::string(16, '\0'));
  TempFolder folder;
  const fs::path archive = folder / "A.ZIP";
  // Eight zero bytes after the 16-byte descriptor fill exactly the 24 bytes of the ZIP64 form, so
  // they may belong to the descriptor or to no record.
  const std::string bytes = WithDeadBytesBeforeDirectory(zip64, std::string(8, '\0'));
  test::WriteFile(archive, bytes);
  // The comment is the one already there, so any rewrite could only come from treating the eight
  // bytes as removable.
  const Result<EditOutcome> outcome = EditArchiveFile(archive, Comment(zip64.comment));
  ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
  EXPECT_EQ(outcome.value(), EditOutcome::kUnchanged);
  EXPECT_EQ(test::ReadFile(archive), bytes);
}

}  // namespace
}  // namespace dkl::tools
