#include "preview_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_edit.h"
#include "edit_record.h"
#include "support/table_cases.h"
#include "zip_fixture.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;
using test::BuildZip;
using test::TempFolder;
using test::TestArchive;

std::string Sample() {
  TestArchive archive;
  archive.members = {{.name = "README.TXT", .data = "read me", .comment = "from the BBS"},
                     {.name = "GAME.EXE", .data = test::NoiseBytes(4096, 5)},
                     {.name = "ADVERT.NFO", .data = "call us"}};
  archive.comment = "uploaded by sysop";
  return BuildZip(archive);
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct stat StatOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0);
  return status;
}

// A preview folder as the program makes one.
fs::path MakePrivateFolder(const TempFolder& folder) {
  const fs::path preview = folder / "preview";
  EXPECT_EQ(mkdir(preview.c_str(), 0700), 0);
  return preview;
}

Result<fs::path> CopyFor(const PreviewFolder& preview, const fs::path& archive) {
  Result<ArchiveFile> file = ArchiveFile::Open(archive);
  if (!file.ok()) return file.failure();
  return preview.WorkingCopyFor(file.value());
}

using Edit = std::function<ArchiveEdit(const Archive&)>;

// One tool's run: open (in a preview or not), plan, apply.
Result<AppliedEdit> RunEdit(const fs::path& archive, const Edit& plan,
                            const PreviewFolder* preview) {
  Result<OpenedArchive> opened = OpenedArchive::Open(archive, true, preview);
  if (!opened.ok()) return opened.failure();
  const Result<EditOutcome> outcome = opened.value().Apply(plan(opened.value().archive()));
  if (!outcome.ok()) return outcome.failure();
  return opened.value().applied();
}

const std::vector<Edit> kClean = {
    [](const Archive& a) { return PlanDeletion(a, {"*.NFO"}); },
    [](const Archive& a) { return PlanComment(a, "cleaned"); },
    [](const Archive& a) { return PlanBadgeRemoval(a); },
};

TEST(PreviewFolder, TakesOnlyAFolderNoOneElseMayWriteTo) {
  TempFolder folder;
  const fs::path good = MakePrivateFolder(folder);
  const fs::path shared = folder / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  test::WriteFile(folder / "file", "x");
  fs::create_directory_symlink(good, folder / "link");
  struct Case {
    fs::path in;
    bool usable;
  };
  const Case cases[] = {
      {good, true},
      {shared, false},
      {folder / "file", false},
      {folder / "link", false},
      {folder / "missing", false},
  };
  dkl::testing::ForEachCase(cases, [](const Case& c) {
    const Result<PreviewFolder> opened = PreviewFolder::Open(c.in);
    EXPECT_EQ(opened.ok(), c.usable);
    if (!opened.ok()) {
      EXPECT_EQ(opened.failure().kind, FailureKind::kWriteFailed);
      EXPECT_TRUE(opened.failure().text.starts_with("preview folder " + c.in.string()));
    }
  });
}

TEST(PreviewFolder, GivesEachArchiveOneCopyOfItsOwn) {
  TempFolder folder;
  Result<PreviewFolder> preview = PreviewFolder::Open(MakePrivateFolder(folder));
  ASSERT_TRUE(preview.ok());
  test::WriteFile(folder / "A.ZIP", Sample());
  test::WriteFile(folder / "B.ZIP", Sample());
  fs::create_hard_link(folder / "A.ZIP", folder / "A2.ZIP");
  fs::create_symlink("A.ZIP", folder / "VIA.ZIP");

  const Result<fs::path> a = CopyFor(preview.value(), folder / "A.ZIP");
  ASSERT_TRUE(a.ok()) << a.failure().text;
  EXPECT_EQ(Contents(a.value()), Sample());
  EXPECT_EQ(a.value().parent_path(), folder / "preview");
  // The copy is found again, not made again: what an earlier tool did to it stays.
  test::WriteFile(a.value(), "edited by the tool before");
  for (const char* same : {"A.ZIP", "VIA.ZIP"}) {
    const Result<fs::path> again = CopyFor(preview.value(), folder / same);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), a.value()) << same;
  }
  EXPECT_EQ(Contents(a.value()), "edited by the tool before");
  for (const char* other : {"B.ZIP", "A2.ZIP"}) {
    const Result<fs::path> copy = CopyFor(preview.value(), folder / other);
    ASSERT_TRUE(copy.ok());
    EXPECT_NE(copy.value(), a.value()) << other;
    EXPECT_EQ(Contents(copy.value()), Sample()) << other;
  }
  // Nothing is left beside the copies but the copies.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "preview"), fs::directory_iterator()), 3);
}

// The three edits of a clean, previewed, leave the archive as it was, and their copy ends as
// the real run leaves the archive, with the same sizes said on the way.
TEST(PreviewFolder, APreviewEditsTheCopyAsTheRealRunEditsTheArchive) {
  TempFolder folder;
  Result<PreviewFolder> preview = PreviewFolder::Open(MakePrivateFolder(folder));
  ASSERT_TRUE(preview.ok());
  const fs::path archive = folder / "A.ZIP";
  const fs::path real = folder / "REAL.ZIP";
  test::WriteFile(archive, Sample());
  test::WriteFile(real, Sample());
  const timespec old_times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, archive.c_str(), old_times, 0), 0);
  const struct stat before = StatOf(archive);

  for (std::size_t step = 0; step < kClean.size(); ++step) {
    SCOPED_TRACE(step);
    const Result<AppliedEdit> previewed = RunEdit(archive, kClean[step], &preview.value());
    const Result<AppliedEdit> done = RunEdit(real, kClean[step], nullptr);
    ASSERT_TRUE(previewed.ok()) << previewed.failure().text;
    ASSERT_TRUE(done.ok()) << done.failure().text;
    EXPECT_EQ(previewed.value().size_bytes, done.value().size_bytes);
    EXPECT_EQ(done.value().size_bytes, fs::file_size(real));
  }
  const Result<fs::path> copy = CopyFor(preview.value(), archive);
  ASSERT_TRUE(copy.ok());
  EXPECT_EQ(Contents(copy.value()), Contents(real));
  EXPECT_NE(Contents(real), Sample());

  EXPECT_EQ(Contents(archive), Sample());
  const struct stat after = StatOf(archive);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 3);
}

// An archive the real run may not change is refused by the real run; the preview says why in
// the refusal's words and edits its copy as a writer's clean would, whether the edit would be
// made in place or by a copy.
TEST(PreviewFolder, APreviewGoesPastWhatTheRealRunMayNotWrite) {
  TempFolder folder;
  Result<PreviewFolder> preview = PreviewFolder::Open(MakePrivateFolder(folder));
  ASSERT_TRUE(preview.ok());
  struct Case {
    const char* name;
    Edit plan;
    bool linked;
  };
  const Case cases[] = {
      {"in place", kClean[1], false},
      {"a copy", [](const Archive& a) { return PlanDeletion(a, {"README.TXT"}); }, false},
      {"a linked archive", kClean[1], true},
  };
  dkl::testing::ForEachCase(cases, [&](const Case& c) {
    const fs::path archive = folder / "RO.ZIP";
    fs::remove(folder / "RO2.ZIP");
    // Each archive's copies go once it has been previewed (a new archive may reuse the inode).
    for (const auto& copy : fs::directory_iterator(folder / "preview")) fs::remove(copy);
    test::WriteFile(archive, Sample());
    if (c.linked) fs::create_hard_link(archive, folder / "RO2.ZIP");
    ASSERT_EQ(chmod(archive.c_str(), 0444), 0);
    const Result<AppliedEdit> done = RunEdit(archive, c.plan, nullptr);
    const Result<AppliedEdit> previewed = RunEdit(archive, c.plan, &preview.value());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(RefusalMessage(done.failure()), "read-only");
    ASSERT_TRUE(previewed.ok()) << previewed.failure().text;
    EXPECT_EQ(previewed.value().unwritable, "read-only");
    EXPECT_EQ(Contents(archive), Sample());
    ASSERT_EQ(chmod(archive.c_str(), 0644), 0);
    // What a writer's clean does, the preview did to its copy.
    const Result<AppliedEdit> written = RunEdit(archive, c.plan, nullptr);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(previewed.value().size_bytes, written.value().size_bytes);
    EXPECT_TRUE(written.value().unwritable.empty());
    fs::remove(archive);
  });
}

}  // namespace
}  // namespace dkl::tools
