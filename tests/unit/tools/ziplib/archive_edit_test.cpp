/*
 * Edits real archives in temporary folders through EditArchiveFile, which takes a path and a
 * planner that decides what changes. The tests then look at the file itself: its inode, times,
 * mode and attributes, its members as libzip reads them, and what else is left in the folder.
 * TemporaryNameFor is tested both by itself and through the leftovers an edit removes.
 * ReadCommentText is tested on an open descriptor, apart from archives.
 */
#include "archive_edit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "archive_file.h"
#include "edit_archive_file.h"
#include "support/table_cases.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;
using dkl::testing::ForEachCase;
using test::BuildZip;
using test::TempFolder;
using test::TestArchive;

// The tests lean on these details: FILE_ID.DIZ is the member to delete, no member matches *.NFO,
// and the comment is already "old". The bytes must come out the same on each call, since one test
// compares an edited file's size with a newly built sample.
std::string Sample() {
  TestArchive archive;
  archive.members = {{.name = "FILE_ID.DIZ", .data = "about", .comment = "stamped"},
                     {.name = "GAME.EXE", .data = test::NoiseBytes(4096, 3)}};
  archive.comment = "old";
  return BuildZip(archive);
}

const EditPlanner kDeleteDiz = [](const Archive& a) { return PlanDeletion(a, {"FILE_ID.DIZ"}); };
const EditPlanner kDeleteNothing = [](const Archive& a) { return PlanDeletion(a, {"*.NFO"}); };

// lstat describes a link itself and not its target, so an archive replaced by a link would not go
// unnoticed.
struct stat StatOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0);
  return status;
}

TEST(EditArchiveFile, NothingToChangeLeavesTheFileAlone) {
  TempFolder folder;
  const fs::path archive = folder / "A.ZIP";
  test::WriteFile(archive, Sample());
  // An old time stamp, so that any rewrite would show.
  const timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), old_times, 0), 0);
  const struct stat before = StatOf(archive);

  // Two different ways of asking for nothing: a mask that matches no member, and a comment equal
  // to the one already there.
  for (const EditPlanner& plan :
       {kDeleteNothing, EditPlanner([](const Archive& a) { return PlanComment(a, "old"); })}) {
    const Result<EditOutcome> outcome = EditArchiveFile(archive, plan);
    ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
    EXPECT_EQ(outcome.value(), EditOutcome::kUnchanged);
  }
  const struct stat after = StatOf(archive);
  // The same inode rules out a replacement file, and the unchanged time rules out a write in
  // place.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(EditArchiveFile, RewriteKeepsPermissionsAndExtendedAttributes) {
  TempFolder folder;
  const fs::path archive = folder / "A.ZIP";
  test::WriteFile(archive, Sample());
  // The mode includes a bit above the nine ordinary permission bits, so copying just those nine
  // would fail the comparison of st_mode.
  ASSERT_EQ(chmod(archive.c_str(), 02640), 0);
  // Some file systems refuse user attributes. The attribute checks are then skipped and the rest
  // of the test still counts.
  const bool has_xattr = setxattr(archive.c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;
  const struct stat before = StatOf(archive);

  const Result<EditOutcome> outcome = EditArchiveFile(archive, kDeleteDiz);
  ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
  EXPECT_EQ(outcome.value(), EditOutcome::kRewritten);
  const struct stat after = StatOf(archive);
  // A new inode shows that another file took the archive's place, so its mode, owner, group and
  // attributes had to be carried over to it.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  if (has_xattr) {
    // The attribute is stored as four bytes without a terminator; the zeroed buffer supplies the
    // one that the string comparison needs.
    char value[16] = {};
    EXPECT_EQ(getxattr(archive.c_str(), "user.DOSATTRIB", value, sizeof value), 4);
    EXPECT_STREQ(value, "0x22");
  }
  // The archive must be the one entry in the folder, so no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(EditArchiveFile, ALinkStaysALinkAndItsTargetIsEdited) {
  TempFolder folder;
  fs::create_directory(folder / "real");
  const fs::path target = folder / "real" / "T.ZIP";
  test::WriteFile(target, Sample());
  // The link is relative and lies in a different folder from its target. Its text must read back
  // unchanged, while the target is the file that gets smaller.
  fs::create_symlink("real/T.ZIP", folder / "LINK.ZIP");

  const Result<EditOutcome> outcome = EditArchiveFile(folder / "LINK.ZIP", kDeleteDiz);
  ASSERT_TRUE(outcome.ok()) << outcome.failure().text;
  EXPECT_TRUE(fs::is_symlink(folder / "LINK.ZIP"));
  EXPECT_EQ(fs::read_symlink(folder / "LINK.ZIP"), "real/T.ZIP");
  EXPECT_LT(fs::file_size(target), Sample().size());
  const auto view = test::ReadWithLibzip(target);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->members.size(), 1u);
  EXPECT_EQ(view->members[0].raw_name, "GAME.EXE");
}

TEST(EditArchiveFile, LeftoversOfAKilledRunGoNothingElse) {
  TempFolder folder;
  test::WriteFile(folder / "A.ZIP", Sample());
  // The temporary name depends on the archive's name alone, which is how a later run can recognise
  // what a killed one left.
  const std::string own = TemporaryNameFor("A.ZIP");
  const std::vector<std::string> leftovers = {own};
  // Near misses that must survive: the name one character short, one too long or without its first
  // character, the names belonging to B.ZIP and a.zip, and one that merely looks similar.
  const std::vector<std::string> others = {own.substr(0, own.size() - 1), own + "x",
                                           TemporaryNameFor("B.ZIP"),     own.substr(1),
                                           TemporaryNameFor("a.zip"),     ".A.ZIP.~dkltmp"};
  for (const auto& name : leftovers) test::WriteFile(folder / name, "partial");
  for (const auto& name : others) test::WriteFile(folder / name, "someone else's");

  // The planner changes nothing here, so the leftover must go even when the archive is not
  // rewritten.
  const Result<EditOutcome> outcome = EditArchiveFile(folder / "A.ZIP", kDeleteNothing);
  ASSERT_TRUE(outcome.ok());
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// Looks at the structure alone: a lead byte gives the length, and that many bytes less one must
// follow as continuation bytes. That is enough to notice a cut inside a character, such as 0xE2
// followed by one byte where two are needed.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A continuation byte in the lead position was given length 2 above and is refused here. The
    // length test must also come before the loop, which reads up to text[at + length - 1].
    if ((lead & 0xC0) == 0x80 || at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

// Whatever the archive's name, its temporary is a host name (255 bytes), hidden, no archive to a
// walk, whole UTF-8 where the name is, and another archive's never; it can be made beside it.
TEST(TemporaryNameFor, FitsIsHiddenAndBelongsToOneArchive) {
  struct Case {
    std::string name;
    std::vector<std::string> archives;
  };
  // With ".ZIP" this makes 251 + 4 = 255 bytes, the longest name allowed, so a temporary name
  // cannot simply add characters to it.
  const std::string long_ascii(251, 'n');
  std::string long_utf8;
  while (long_utf8.size() + 3 <= 255) long_utf8 += "\u2592";  // three bytes each
  // The long UTF-8 name is 85 characters of three bytes, 255 in all. Dropping its first byte
  // leaves a name that starts inside a character, so that entry is not held to the UTF-8 check.
  const std::vector<Case> cases = {
      {"short names", {"A.ZIP", "B.ZIP", "a.zip", "A.ZI", ".A.ZIP"}},
      {"255-byte names that differ at their end",
       {long_ascii + ".ZIP", long_ascii + ".zip", long_ascii + "x.ZP",
        long_ascii.substr(1) + "x.ZIP"}},
      {"names of characters that a cut would split",
       {long_utf8, long_utf8.substr(3) + "\xC3\xA9", long_utf8.substr(1)}},
      {"a name that is no UTF-8", {std::string(254, '\x80') + "Z"}},
  };
  ForEachCase(cases, [&](const Case& c) {
    TempFolder folder;
    std::vector<std::string> seen;
    for (const std::string& archive : c.archives) {
      const std::string name = TemporaryNameFor(archive);
      EXPECT_LE(name.size(), 255u) << archive;
      EXPECT_EQ(name.front(), '.');
      EXPECT_FALSE(name.ends_with(".ZIP") || name.ends_with(".zip")) << name;
      EXPECT_EQ(TemporaryNameFor(archive), name);
      if (IsUtf8(archive)) {
        EXPECT_TRUE(IsUtf8(name)) << name;
      }
      // Each name is compared with those of the earlier archives in the same case, so the long
      // names have to stay distinct although they differ only near their ends or starts.
      EXPECT_EQ(std::find(seen.begin(), seen.end(), name), seen.end()) << name;
      seen.push_back(name);
      // Creating the file proves that the host accepts the name, which the length check alone
      // would not.
      test::WriteFile(folder / name, "temporary");
      EXPECT_TRUE(fs::exists(folder / name)) << name;
    }
  });
}

TEST(EditArchiveFile, FailuresNameTheirCauseAndChangeNothing) {
  TempFolder folder;
  fs::create_directory(folder / "DIR.ZIP");
  test::WriteFile(folder / "TEXT.ZIP", "this is not an archive\r\n");
  const std::string sample = Sample();
  // The first half keeps the opening member's header but loses the end record. That is why it is
  // reported as truncated, while plain text is reported as no archive.
  test::WriteFile(folder / "CUT.ZIP", sample.substr(0, sample.size() / 2));
  struct Case {
    std::string name;
    FailureKind kind;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"MISSING.ZIP", FailureKind::kNotFound, "not found"},
      {"DIR.ZIP", FailureKind::kBadArchive, "is a directory"},
      {"TEXT.ZIP", FailureKind::kBadArchive, "is not a ZIP archive"},
      {"CUT.ZIP", FailureKind::kBadArchive, "is truncated"},
  };
  ForEachCase(cases, [&](const Case& c) {
    const fs::path path = folder / c.name;
    // The missing file and the directory have no contents to compare, so they get an empty string
    // that is not looked at again.
    const std::string before = fs::is_regular_file(path) ? test::ReadFile(path) : "";
    const Result<EditOutcome> outcome = EditArchiveFile(path, kDeleteDiz);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure().kind, c.kind);
    EXPECT_EQ(outcome.failure().text, c.text);
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(test::ReadFile(path), before);
    }
  });
  // The three entries are the directory and the two files made above: MISSING.ZIP was not created
  // and no temporary remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

TEST(ReadCommentText, ReadsToTheEndOrACtrlZ) {
  struct Case {
    std::string name;
    std::string input;
    std::optional<std::string> comment;
    // The refusal used unless a case gives its own; the signature cases replace it.
    std::string refusal = "comment is longer than 65,535 bytes";
  };
  // Readers look for the end record backwards from the end of the file, and the archive comment is
  // the last thing there. A signature inside the comment would therefore be met before the real
  // one.
  const std::string hides =
      "comment holds an end-of-archive signature (PK\\5\\6), which would hide the archive's "
      "members from ZIP readers";
  // An end record without a comment is 22 bytes: the four of the signature and 18 more, all zero
  // here.
  const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  const std::string art = "\x1B[1;37;44m\xC9\xCD\xBB\x1B[0m\r\n\xB0\xB1\xB2\r\n";
  // The limit is that of the 16-bit comment length in a ZIP file, 65,535. Both the limit and the
  // signature check apply to the text before Ctrl-Z, so 70,000 bytes after it do no harm.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"art with escapes, final newline kept", art, art},
      {"NUL and form feed kept", std::string("a\0b\x0C", 4), std::string("a\0b\x0C", 4)},
      {"cut at Ctrl-Z", "kept\x1Agone", "kept"},
      {"longest", std::string(65535, 'x'), std::string(65535, 'x')},
      {"one too many", std::string(65536, 'x'), std::nullopt},
      {"long text after Ctrl-Z", "short\x1A" + std::string(70000, 'x'), "short"},
      {"an end record as its last bytes", art + end_record, std::nullopt, hides},
      {"a signature alone, anywhere", "a" + end_record.substr(0, 4) + "b", std::nullopt, hides},
      {"a signature after Ctrl-Z is not read", "a\x1A" + end_record, "a"},
      {"other signatures", std::string("PK\x05\x05PK\x06\x06PK\x01\x02", 12),
       std::string("PK\x05\x05PK\x06\x06PK\x01\x02", 12)},
  };
  TempFolder folder;
  ForEachCase(cases, [&](const Case& c) {
    test::WriteFile(folder / "C.CMT", c.input);
    // The same file is rewritten for each case, and a new descriptor starts reading at its
    // beginning.
    const int fd = open((folder / "C.CMT").c_str(), O_RDONLY);
    const Result<std::string> comment = ReadCommentText(fd);
    close(fd);
    // Stopping on a mismatch matters, because the branches below read value() or failure()
    // according to what the case expects.
    ASSERT_EQ(comment.ok(), c.comment.has_value());
    if (c.comment) {
      EXPECT_EQ(comment.value(), *c.comment);
    } else {
      EXPECT_EQ(comment.failure().kind, FailureKind::kBadInput);
      EXPECT_EQ(comment.failure().text, c.refusal);
    }
  });
}

}  // namespace
}  // namespace dkl::tools
