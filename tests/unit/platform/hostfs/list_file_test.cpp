/*
 * Tests the rules for whether a list file may be used, at two levels. ListFileProblem is fed
 * made-up stat results, which covers owners that an ordinary user could not give to a real file.
 * OpenListFile then runs on real files in a temporary tree, where links, FIFOs and the opening
 * itself come into play. Both tables compare the wording of a refusal, so a changed message has to
 * be changed here too.
 */
#include "platform/hostfs/list_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::TempTree;
using testing::TestCase;

constexpr uid_t kWalker = 1000;
constexpr uid_t kOther = 2000;

// What fstat told of a file and of its folder; no folder outside a drive mounted by name. Each
// setter changes one thing of the plain case: the walker's own file in the walker's own folder.
struct Status {
  // Modes carry the file type as well as the permissions, as st_mode does. A case that sets one
  // must give both, as in S_IFREG | 0664.
  mode_t file_mode = S_IFREG | 0644;
  uid_t file_owner = kWalker;
  nlink_t links = 1;
  off_t size = 100;
  std::optional<mode_t> folder_mode = S_IFDIR | 0755;
  uid_t folder_owner = kWalker;
  uid_t user = kWalker;

  // The setters return a changed copy and leave their object alone, so one plain Status can start
  // every case and calls can be chained: plain.User(0).FileOwner(0) differs from plain in two
  // fields.
  Status File(mode_t mode) const { return Changed(&Status::file_mode, mode); }
  Status FileOwner(uid_t owner) const { return Changed(&Status::file_owner, owner); }
  Status Links(nlink_t count) const { return Changed(&Status::links, count); }
  Status Size(off_t bytes) const { return Changed(&Status::size, bytes); }
  Status Folder(mode_t mode) const { return Changed(&Status::folder_mode, mode); }
  Status NoFolder() const { return Changed(&Status::folder_mode, std::nullopt); }
  Status FolderOwner(uid_t owner) const { return Changed(&Status::folder_owner, owner); }
  Status User(uid_t walker) const { return Changed(&Status::user, walker); }

 private:
  // Field and Value are deduced apart because they may differ: Folder puts a mode_t, and NoFolder
  // a std::nullopt, into the same optional member.
  template <typename Field, typename Value>
  Status Changed(Field Status::*field, Value value) const {
    Status changed = *this;
    changed.*field = value;
    return changed;
  }
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show a Status in a
// failure; without it the object would appear as raw bytes. Modes are written in octal, so
// std::dec has to come back before each owner and the counts after it.
void PrintTo(const Status& s, std::ostream* out) {
  *out << "file " << std::oct << s.file_mode << " of " << std::dec << s.file_owner << ", "
       << s.links << " links, " << s.size << " bytes, folder ";
  if (s.folder_mode) {
    *out << std::oct << *s.folder_mode << " of " << std::dec << s.folder_owner;
  } else {
    *out << "none";
  }
  *out << ", user " << s.user;
}

std::optional<std::string> ProblemOf(const Status& s) {
  // The fields not set below stay zero.
  struct stat file {};
  file.st_mode = s.file_mode;
  file.st_uid = s.file_owner;
  file.st_nlink = s.links;
  file.st_size = s.size;
  std::optional<struct stat> folder;
  // Without a folder mode the optional stays empty and folder_owner is not used, which is how
  // NoFolder reaches ListFileProblem.
  if (s.folder_mode) {
    folder.emplace();
    folder->st_mode = *s.folder_mode;
    folder->st_uid = s.folder_owner;
    // The plain case expects no problem with this count, so the rule about a second name must look
    // at the file alone.
    folder->st_nlink = 2;
  }
  return ListFileProblem(file, folder, s.user);
}

TEST(ListFileProblemTest, DecidesOnlyForTheUserOrRootAndNobodyElseWriting) {
  using Case = TestCase<Status, std::optional<std::string>>;
  const std::optional<std::string> none;
  const Status plain;
  // Where two rules are broken, the text also settles which one is reported: in plain.User(0) both
  // the file and the folder belong to 1000, and the refusal speaks of the file.
  const Case cases[] = {
      {plain, none},
      // Root's files and folders decide for every user; the user's own decide for them alone.
      {plain.FileOwner(0), none},
      {plain.FolderOwner(0), none},
      {plain.FileOwner(kOther), "owned by another user"},
      {plain.User(0), "owned by another user"},
      {plain.User(0).FileOwner(0), "in a folder owned by another user"},
      {plain.User(0).FileOwner(0).FolderOwner(0), none},
      {plain.FolderOwner(kOther), "in a folder owned by another user"},
      // A group or other write bit anywhere lets someone else decide.
      {plain.File(S_IFREG | 0664), "writable by group or others"},
      {plain.File(S_IFREG | 0602), "writable by group or others"},
      {plain.Folder(S_IFDIR | 01777), "in a folder writable by group or others"},
      {plain.Folder(S_IFDIR | 0770), "in a folder writable by group or others"},
      // Read bits and the sticky bit alone give no one else a say.
      {plain.File(S_IFREG | 0444).Folder(S_IFDIR | 01755), none},
      {plain.Links(2), "has 2 names (hard links)"},
      {plain.Size(kListFileByteLimit), none},
      {plain.Size(kListFileByteLimit + 1), "larger than 256 KiB"},
      {plain.File(S_IFIFO | 0644), "not a regular file"},
      {plain.File(S_IFCHR | 0644), "not a regular file"},
      {plain.File(S_IFDIR | 0755), "not a regular file"},
      // Outside a drive mounted by name only what the file is and its size count.
      {plain.NoFolder().FileOwner(kOther).File(S_IFREG | 0666).Links(3), none},
      {plain.NoFolder().Size(kListFileByteLimit + 1), "larger than 256 KiB"},
      {plain.NoFolder().File(S_IFIFO | 0600), "not a regular file"},
  };
  ExpectCases(cases, ProblemOf);
}

// Drive D: mounted by name on root/drive (mode 0755, the test's own), and root/outside beside
// it on no drive mounted by name. Every file the test's own, mode 0644, unless a case says.
struct SharedDriveTree {
  SharedDriveTree() {
    drive_ = tree_.Directory("drive");
    outside_ = tree_.Directory("outside");
    // Sets the mode whatever the umask was; a drive folder writable by its group would turn the
    // accepted cases into refusals.
    fs::permissions(drive_, fs::perms(0755));
    // Drives count from 0 for A:, so 3 is D:.
    drives_.Mount(3, drive_);
  }

  // What OpenListFile gives: the file's bytes, "missing" or "refused: <why>".
  std::string Outcome(const fs::path& path) const {
    // The order of the checks matters: a refusal first, then a missing descriptor, and only a
    // valid descriptor is queried and read. No case expects "no descriptor", so a result with
    // neither a reason nor an error code fails with a text of its own.
    const OpenedListFile opened = OpenListFile(drives_, path);
    if (!opened.refusal.empty()) return "refused: " + opened.refusal;
    if (!opened.fd.valid()) return opened.missing_error != 0 ? "missing" : "no descriptor";
    // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is given. If the opening
    // uses that flag, it must be gone from the descriptor handed out.
    const int flags = ::fcntl(opened.fd.get(), F_GETFL);
    if ((flags & O_NONBLOCK) != 0) return "left non-blocking";
    // The 13 bytes that File writes fit easily, and getting them whole shows that the descriptor
    // still stands at the start of the file.
    char bytes[64] = {};
    const ssize_t got = ::read(opened.fd.get(), bytes, sizeof bytes);
    return got >= 0 ? std::string(bytes, static_cast<std::size_t>(got)) : "unreadable";
  }

  // The path is relative to the whole tree, hence "drive/..." or "outside/...". The mode is set by
  // chmod once the file exists, because the umask takes bits from a mode given at creation but not
  // from one given to chmod: 0666 stays 0666.
  fs::path File(const std::string& relative, mode_t mode = 0644) const {
    const fs::path path = tree_.File(relative, "FILE_ID.DIZ\r\n");
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Declared first and so destroyed last, after drives_, which was given a path inside it.
  TempTree tree_;
  fs::path drive_;
  fs::path outside_;
  DosDrives drives_;
};

struct TreeCase {
  std::string name;
  std::function<fs::path(SharedDriveTree&)> make;  // the path to open
  std::string outcome;
};

TEST(OpenListFileTest, OpensInASharedDriveOnlyWhatMayDecide) {
  const std::string list = "FILE_ID.DIZ\r\n";
  const TreeCase cases[] = {
      {"a plain file", [](auto& t) { return t.File("drive/DEKLUTR.LST"); }, list},
      {"one in a folder", [](auto& t) { return t.File("drive/GAMES/DEKLUTR.LST"); }, list},
      {"missing", [](auto& t) { return t.drive_ / "DEKLUTR.LST"; }, "missing"},
      {"open to others", [](auto& t) { return t.File("drive/DEKLUTR.LST", 0666); },
       "refused: writable by group or others"},
      {"in a folder open to all",
       [](auto& t) {
         // The sticky bit in 01777 stops others from removing the file but not from adding names
         // to the folder, so the folder is refused all the same.
         const fs::path path = t.File("drive/SHARE/DEKLUTR.LST");
         ::chmod(path.parent_path().c_str(), 01777);
         return path;
       },
       "refused: in a folder writable by group or others"},
      {"a FIFO, without waiting for a writer",
       [](auto& t) {
         // Nothing opens the writing end, so an open that waited would hang the test here instead
         // of failing it.
         const fs::path path = t.drive_ / "DEKLUTR.LST";
         ::mkfifo(path.c_str(), 0644);
         return path;
       },
       "refused: not a regular file"},
      {"a link to a file outside",
       [](auto& t) {
         // The target is the test's own file with mode 0644, so the link alone causes the refusal.
         fs::create_symlink(t.File("outside/SECRET"), t.drive_ / "DEKLUTR.CMT");
         return t.drive_ / "DEKLUTR.CMT";
       },
       "refused: a symbolic link"},
      {"a link to a file inside",
       [](auto& t) {
         // The relative target is resolved from the link's own folder and stays on the drive; a
         // link is refused wherever it leads.
         t.File("drive/REAL.LST");
         fs::create_symlink("REAL.LST", t.drive_ / "DEKLUTR.LST");
         return t.drive_ / "DEKLUTR.LST";
       },
       "refused: a symbolic link"},
      {"through a linked folder",
       [](auto& t) {
         // Here the last part of the path is a plain file and a folder on the way is the link,
         // which has its own message.
         t.File("outside/DEKLUTR.LST");
         fs::create_directory_symlink(t.outside_, t.drive_ / "GAMES");
         return t.drive_ / "GAMES" / "DEKLUTR.LST";
       },
       "refused: reached through a symbolic link"},
      {"a second name of a file outside",
       [](auto& t) {
         // The second name raises the link count of the file itself to 2. No symbolic link is
         // involved, so only the count gives it away.
         fs::create_hard_link(t.File("outside/SECRET"), t.drive_ / "DEKLUTR.CMT");
         return t.drive_ / "DEKLUTR.CMT";
       },
       "refused: has 2 names (hard links)"},
      {"sparse and huge",
       [](auto& t) {
         const fs::path path = t.File("drive/DEKLUTR.LST");
         // Lengthens the file to 1 GiB without writing data; the length counts, not the bytes
         // stored.
         fs::resize_file(path, 1ULL << 30);
         return path;
       },
       "refused: larger than 256 KiB"},
      {"the drive's root", [](auto& t) { return t.drive_; }, "refused: not a regular file"},
      // A tool run by hand outside a shared drive follows links, as it does for archives.
      {"a link outside any shared drive",
       [](auto& t) {
         // On the drive both the link and the mode 0666 would be refused; here the contents come
         // back.
         fs::create_symlink(t.File("outside/REAL.LST", 0666), t.outside_ / "DEKLUTR.LST");
         return t.outside_ / "DEKLUTR.LST";
       },
       list},
      {"a FIFO outside any shared drive",
       [](auto& t) {
         const fs::path path = t.outside_ / "DEKLUTR.LST";
         ::mkfifo(path.c_str(), 0644);
         return path;
       },
       "refused: not a regular file"},
  };
  // Many cases make the same name, so each gets a tree of its own. The call to make is an argument
  // of Outcome, so the tree is finished before anything is opened.
  ForEachCase(cases, [&](const TreeCase& c) {
    SharedDriveTree fresh;
    EXPECT_EQ(fresh.Outcome(c.make(fresh)), c.outcome);
  });
}

}  // namespace
}  // namespace dkl
