/*
 * Runs the host calls that open paths beneath a root folder against a real temporary tree whose
 * links lead both inside and outside it. The fixture holds a descriptor for the root, and its
 * helper turns each open into a short string, so that one table can expect contents, a folder or
 * an errno. The tests that open anything repeat their checks for both ways of resolving, which
 * must agree down to the errno. The last test goes through HostDirectories, where a refused link
 * shows up as a DOS error, an entry kind or an errno, depending on the call.
 */
#include "platform/hostfs/beneath_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/host_directories.h"
#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::TempTree;
using testing::TestCase;

constexpr BeneathWay kWays[] = {BeneathWay::kKernel, BeneathWay::kStepByStep};

// The root's tree, with links inside it and out of it:
//   root/GAMES/DOOM.ZIP  root/GAMES/OLD/  root/FILE.ZIP ("file")
//   root/INLINK.ZIP -> GAMES/DOOM.ZIP    root/INDIR -> GAMES
//   root/OUTDIR -> ../outside            root/DANGLING -> ../outside/NEW.TXT
//   outside/OUT.ZIP
class BeneathRootTest : public ::testing::Test {
 protected:
  // Link targets are relative to the folder holding the link, so "../outside" leads to the sibling
  // of root. Nothing creates outside/NEW.TXT, which leaves DANGLING without a target.
  void SetUp() override {
    tree_.File("root/GAMES/DOOM.ZIP", "doom");
    tree_.Directory("root/GAMES/OLD");
    tree_.File("root/FILE.ZIP", "file");
    tree_.File("outside/OUT.ZIP", "out");
    fs::create_symlink("GAMES/DOOM.ZIP", tree_ / "root/INLINK.ZIP");
    fs::create_directory_symlink("GAMES", tree_ / "root/INDIR");
    fs::create_directory_symlink("../outside", tree_ / "root/OUTDIR");
    fs::create_symlink("../outside/NEW.TXT", tree_ / "root/DANGLING");
    root_fd_ = OpenRootFolder(tree_ / "root");
    ASSERT_GE(root_fd_, 0);
  }
  // Also runs when the assertion in SetUp fails; closing -1 then only gives EBADF.
  void TearDown() override { ::close(root_fd_); }

  // What opening gives: the first bytes of the file, "dir" for a folder, or the errno.
  std::string Outcome(const std::vector<std::string>& parts, int flags, BeneathWay way) const {
    const int fd = OpenBeneath(root_fd_, parts, flags, 0600, way);
    // errno is read before any other call can overwrite it.
    if (fd < 0) return "errno " + std::to_string(errno);
    struct stat info {};
    std::string got = "?";
    // The folder check comes first because read() fails on a folder, and an O_PATH descriptor
    // allows fstat() but no reading.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      got = "dir";
    } else {
      char bytes[16] = {};
      const ssize_t read = ::read(fd, bytes, sizeof(bytes));
      got = read >= 0 ? std::string(bytes, static_cast<std::size_t>(read)) : "unreadable";
    }
    ::close(fd);
    return got;
  }

  TempTree tree_;
  int root_fd_ = -1;
};

const std::string kLoop = "errno " + std::to_string(ELOOP);
// Expected for parts that are not plain names: "..", "." and a part with a slash in it, even where
// the path would stay inside the root.
const std::string kLeaves = "errno " + std::to_string(EXDEV);
const std::string kMissing = "errno " + std::to_string(ENOENT);
const std::string kNotFolder = "errno " + std::to_string(ENOTDIR);

TEST_F(BeneathRootTest, OpensWhatLiesBeneathAndNoLinkOnTheWay) {
  struct Case {
    std::vector<std::string> in;
    int flags;
    std::string out;
  };
  // An empty list of parts opens the root itself. A link inside the root is refused just like one
  // leading out, so INLINK.ZIP gives ELOOP and not "doom".
  const std::vector<Case> cases = {
      {{"GAMES", "DOOM.ZIP"}, O_RDONLY, "doom"},
      {{"FILE.ZIP"}, O_RDONLY, "file"},
      {{}, O_RDONLY | O_DIRECTORY, "dir"},
      {{"GAMES", "OLD"}, O_PATH | O_DIRECTORY, "dir"},
      // A link is refused wherever it stands and wherever it leads.
      {{"INLINK.ZIP"}, O_RDONLY, kLoop},
      {{"INDIR", "DOOM.ZIP"}, O_RDONLY, kLoop},
      {{"INDIR"}, O_PATH | O_DIRECTORY, kLoop},
      {{"INDIR"}, O_RDONLY | O_DIRECTORY, kLoop},
      {{"OUTDIR", "OUT.ZIP"}, O_RDWR, kLoop},
      {{"DANGLING"}, O_RDWR | O_CREAT, kLoop},
      {{"GAMES", "..", "..", "outside", "OUT.ZIP"}, O_RDONLY, kLeaves},
      {{"GAMES", "."}, O_RDONLY, kLeaves},
      {{"GAMES/DOOM.ZIP"}, O_RDONLY, kLeaves},
      {{"NONE", "DOOM.ZIP"}, O_RDONLY, kMissing},
      {{"FILE.ZIP", "DOOM.ZIP"}, O_RDONLY, kNotFolder},
  };
  for (const BeneathWay way : kWays) {
    SCOPED_TRACE(way == BeneathWay::kKernel ? "openat2" : "part by part");
    ForEachCase(cases, [&](const Case& c) { EXPECT_EQ(Outcome(c.in, c.flags, way), c.out); });
  }
  // Had either way followed DANGLING with O_CREAT, the file would now exist outside the root.
  EXPECT_FALSE(fs::exists(tree_ / "outside/NEW.TXT"));
}

TEST_F(BeneathRootTest, CreatesInTheFolderItResolved) {
  for (const BeneathWay way : kWays) {
    SCOPED_TRACE(way == BeneathWay::kKernel ? "openat2" : "part by part");
    // The second round needs the name free again, or O_EXCL would fail with EEXIST. In the first
    // round there is nothing to remove, which is no error.
    fs::remove(tree_ / "root/GAMES/NEW.TXT");
    const int fd = OpenBeneath(root_fd_, std::vector<std::string>{"GAMES", "NEW.TXT"},
                               O_RDWR | O_CREAT | O_EXCL, 0600, way);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(fs::is_regular_file(tree_ / "root/GAMES/NEW.TXT"));
    // NEW.TXT exists in GAMES by now, so the link INDIR is the only reason to refuse.
    const int parent =
        OpenParentBeneath(root_fd_, std::vector<std::string>{"INDIR", "NEW.TXT"}, O_PATH, way);
    EXPECT_EQ(parent, -1);
    EXPECT_EQ(errno, ELOOP);
  }
}

TEST(PartsBeneath, SplitsAPathAtItsRoot) {
  using Parts = std::optional<std::vector<std::string>>;
  // Whole parts are compared, not characters: /srv/drives begins with the text /srv/drive yet is
  // not beneath it. The root itself gives an empty list, which differs from no value.
  const std::vector<TestCase<std::tuple<fs::path, fs::path>, Parts>> cases = {
      {{"/srv/drive", "/srv/drive/GAMES/DOOM.ZIP"}, Parts({"GAMES", "DOOM.ZIP"})},
      {{"/srv/drive", "/srv/drive"}, Parts(std::vector<std::string>{})},
      {{"/", "/tmp/X.ZIP"}, Parts({"tmp", "X.ZIP"})},
      {{"/srv/drive", "/srv/drives/X.ZIP"}, std::nullopt},
      {{"/srv/drive", "/srv"}, std::nullopt},
  };
  ExpectCases(cases,
              [](const fs::path& root, const fs::path& path) { return PartsBeneath(root, path); });
}

// The seam of a drive mounted by name: a folder or file that is a link is not gone through.
TEST_F(BeneathRootTest, ADriveMountedByNameGoesThroughNoLink) {
  DosDrives drives;
  drives.Mount(3, tree_ / "root");
  HostDirectories seam(drives);
  for (const BeneathWay way : kWays) {
    SCOPED_TRACE(way == BeneathWay::kKernel ? "openat2" : "part by part");
    seam.set_beneath_way(way);
    EXPECT_TRUE(seam.ListNames(3, std::vector<std::string>{"GAMES"}).ok());
    // DOS error 3 is "path not found": the caller sees a linked folder as a missing one.
    EXPECT_EQ(seam.ListNames(3, std::vector<std::string>{"OUTDIR"}).error, 3);
    EXPECT_EQ(seam.ListEntries(3, std::vector<std::string>{"INDIR"}).error, 3);
    EXPECT_FALSE(seam.IsDirectory(3, std::vector<std::string>{"INDIR"}));
    EXPECT_TRUE(seam.IsDirectory(3, std::vector<std::string>{"GAMES", "OLD"}));
    // A link on the way hides what lies behind it, so the kind is kNone. A link as the last part
    // is itself an entry, but neither file nor folder: kOther.
    const auto through = seam.KindOf(3, std::vector<std::string>{"OUTDIR", "OUT.ZIP"});
    EXPECT_EQ(through.value, EntryKind::kNone);
    EXPECT_EQ(seam.KindOf(3, std::vector<std::string>{"INLINK.ZIP"}).value, EntryKind::kOther);
    const int fd = seam.OpenInDrive(3, std::vector<std::string>{"OUTDIR", "OUT.ZIP"}, O_RDWR);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ELOOP);
  }
}

}  // namespace
}  // namespace dkl
