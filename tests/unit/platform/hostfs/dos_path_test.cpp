#include "platform/hostfs/dos_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::ScopedEnv;
using testing::TempTree;
using testing::TestCase;

constexpr uint8_t kC = 2;
constexpr uint8_t kD = 3;

// D: on a small tree:
//   GAMES\Old\x.zip  GAMES\arc.zip  file.txt  Mixed\  mixed\  café\  日本\  linkfile.zip ->
//   GAMES\arc.zip
class DosPathTest : public ::testing::Test {
 protected:
  DosPathTest() {
    tree_.File("GAMES/Old/x.zip", "x");
    tree_.File("GAMES/arc.zip", "arc");
    tree_.File("file.txt", "text");
    tree_.Directory("Mixed");
    tree_.Directory("mixed");
    tree_.Directory("caf\u00E9");
    tree_.Directory("\u65E5\u672C");
    fs::create_symlink(tree_ / "GAMES/arc.zip", tree_ / "linkfile.zip");
  }

  DosFileSystem MakeFileSystem() const {
    DosDrives drives;
    drives.Mount(kD, tree_.root());
    return DosFileSystem(drives, tree_.root());
  }

  TempTree tree_;
};

struct ResolveCase {
  std::string path;
  LastPart last;
  uint16_t error;
  std::string host;  // relative to the tree; empty when the error is not 0
  bool exists;
};

void PrintTo(const ResolveCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(c.path)
       << (c.last == LastPart::kMustExist ? " (must exist)" : " (may be missing)");
}

TEST_F(DosPathTest, ResolvesPartByPart) {
  const std::vector<ResolveCase> cases = {
      {"D:\\GAMES\\ARC.ZIP", LastPart::kMustExist, 0, "GAMES/arc.zip", true},
      {"d:/games/old/X.ZIP", LastPart::kMustExist, 0, "GAMES/Old/x.zip", true},
      {"D:\\GAMES/Old\\x.zip", LastPart::kMustExist, 0, "GAMES/Old/x.zip", true},
      {"D:\\\\GAMES\\\\ARC.ZIP", LastPart::kMustExist, 0, "GAMES/arc.zip", true},
      {"D:\\GAMES\\.\\ARC.ZIP", LastPart::kMustExist, 0, "GAMES/arc.zip", true},
      {"D:\\GAMES\\OLD\\..\\ARC.ZIP", LastPart::kMustExist, 0, "GAMES/arc.zip", true},
      // ".." stops at the drive's root.
      {"D:\\GAMES\\..\\..\\..\\FILE.TXT", LastPart::kMustExist, 0, "file.txt", true},
      {"D:\\..", LastPart::kMustExist, 0, "", true},
      // An exact host name wins; otherwise the DOS name: of the twins, "Mixed" lists first and
      // keeps MIXED, "mixed" is MIXED~1.
      {"D:\\mixed", LastPart::kMustExist, 0, "mixed", true},
      {"D:\\Mixed", LastPart::kMustExist, 0, "Mixed", true},
      {"D:\\MIXED", LastPart::kMustExist, 0, "Mixed", true},
      {"D:\\mixed~1", LastPart::kMustExist, 0, "mixed", true},
      // Names are code page 437: café is CAF and 82h; a name it cannot spell has an alias.
      {"D:\\CAF\x82", LastPart::kMustExist, 0, "caf\u00E9", true},
      {"D:\\CAF\x90", LastPart::kMustExist, 2, "", false},
      {"D:\\__~1", LastPart::kMustExist, 0, "\u65E5\u672C", true},
      {"D:\\LINKFILE.ZIP", LastPart::kMustExist, 0, "linkfile.zip", true},
      {"D:\\NEW.ZIP", LastPart::kMayBeMissing, 0, "NEW.ZIP", false},
      {"D:\\games\\New.Zip", LastPart::kMayBeMissing, 0, "GAMES/New.Zip", false},
      // A missing last part is "file not found", a missing directory "path not found".
      {"D:\\NOPE.ZIP", LastPart::kMustExist, 2, "", false},
      {"D:\\GAMES\\*.ZIP", LastPart::kMustExist, 2, "", false},
      {"D:\\NOPE\\X.ZIP", LastPart::kMustExist, 3, "", false},
      {"D:\\NOPE\\X.ZIP", LastPart::kMayBeMissing, 3, "", false},
      {"D:\\FILE.TXT\\X", LastPart::kMayBeMissing, 3, "", false},
      {"Q:\\X", LastPart::kMayBeMissing, 15, "", false},
      {"1:\\X", LastPart::kMayBeMissing, 15, "", false},
  };
  const DosFileSystem file_system = MakeFileSystem();
  ForEachCase(cases, [&](const ResolveCase& c) {
    const auto resolved = file_system.Resolve(c.path, c.last);
    EXPECT_EQ(resolved.error, c.error);
    if (c.error != 0 || resolved.error != 0) return;
    const fs::path expected = !c.host.empty() ? tree_ / c.host : tree_.root();
    EXPECT_EQ(resolved.value.host, expected);
    EXPECT_EQ(resolved.value.exists, c.exists);
  });
}

TEST_F(DosPathTest, WildcardsAndNulNeverReachAHostName) {
  tree_.File("a*b", "literal");
  tree_.File("ab", "ab");
  const DosFileSystem file_system = MakeFileSystem();
  EXPECT_EQ(file_system.Resolve("D:\\A*B", LastPart::kMustExist).error, 2);
  EXPECT_EQ(file_system.Resolve("D:\\a*b", LastPart::kMustExist).error, 2);
  // A NUL would cut the host path at "ab".
  EXPECT_EQ(file_system.Resolve(Bytes("D:\\ab\0c", 7), LastPart::kMustExist).error, 3);
}

TEST_F(DosPathTest, ResolvedPartsKeepTheHostSpelling) {
  const auto resolved = MakeFileSystem().Resolve("D:\\games\\OLD\\X.ZIP", LastPart::kMustExist);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value.drive, kD);
  EXPECT_EQ(resolved.value.host_parts, (std::vector<std::string>{"GAMES", "Old", "x.zip"}));
}

TEST_F(DosPathTest, StatOfFileSeesOnlyRegularFilesAndFollowsNoLink) {
  ::mkfifo((tree_ / "pipe.zip").c_str(), 0600);
  const DosFileSystem file_system = MakeFileSystem();
  // The size tells which file was looked at.
  const std::vector<TestCase<std::string, std::optional<off_t>>> cases = {
      {"D:\\GAMES\\ARC.ZIP", 3},
      {"d:/games/old/X.ZIP", 1},
      {"D:\\FILE.TXT", 4},
      {"D:\\GAMES", std::nullopt},         // a folder
      {"D:\\LINKFILE.ZIP", std::nullopt},  // a link to ARC.ZIP
      {"D:\\PIPE.ZIP", std::nullopt},
      {"D:\\NONE.ZIP", std::nullopt},
      {"Q:\\FILE.TXT", std::nullopt},  // no such drive
  };
  ExpectCases(cases, [&](const std::string& path) -> std::optional<off_t> {
    const std::optional<struct stat> info = file_system.StatOfFile(path);
    if (!info) return std::nullopt;
    return info->st_size;
  });
}

TEST_F(DosPathTest, EachDriveKeepsItsOwnCurrentDirectory) {
  const TempTree other;
  other.Directory("WORK");
  DosDrives drives;
  drives.Mount(kC, other.root());
  drives.Mount(kD, tree_.root());
  DosFileSystem file_system(drives, other.root());
  ASSERT_EQ(file_system.current_drive(), kC);

  // Changing D:'s directory leaves C: current, as DOS's change-directory does.
  EXPECT_EQ(file_system.ChangeDirectory("D:\\games\\old"), 0);
  EXPECT_EQ(file_system.current_drive(), kC);
  EXPECT_EQ(file_system.CurrentDirectory(kD).value, "GAMES\\OLD");
  EXPECT_EQ(file_system.CurrentDirectory(kC).value, "");
  EXPECT_EQ(file_system.ChangeDirectory("WORK"), 0);
  EXPECT_EQ(file_system.CurrentDirectory(kC).value, "WORK");

  // A drive-relative path starts from that drive's own current directory.
  const auto relative = file_system.Resolve("D:X.ZIP", LastPart::kMustExist);
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative.value.host, tree_ / "GAMES/Old/x.zip");
  EXPECT_EQ(file_system.ChangeDirectory("D:.."), 0);
  EXPECT_EQ(file_system.CurrentDirectory(kD).value, "GAMES");

  file_system.SelectDrive(kD);
  EXPECT_EQ(file_system.current_drive(), kD);
  EXPECT_EQ(file_system.CurrentHostDirectory().value, tree_ / "GAMES");
  file_system.SelectDrive(7);  // H: is not mounted
  EXPECT_EQ(file_system.current_drive(), kD);
  EXPECT_EQ(file_system.CurrentDirectory(7).error, 15);
}

TEST_F(DosPathTest, ChangeDirectoryFailures) {
  DosFileSystem file_system = MakeFileSystem();
  const std::vector<TestCase<std::string, uint16_t>> cases = {
      {"D:\\NOPE", 3}, {"D:\\FILE.TXT", 3}, {"D:\\NOPE\\DEEPER", 3}, {"", 3}, {"Q:\\", 15}};
  ExpectCases(cases, [&](const std::string& path) { return file_system.ChangeDirectory(path); });
  EXPECT_EQ(file_system.CurrentDirectory(kD).value, "");
}

TEST_F(DosPathTest, ADriveWhoseDirectoryIsGoneIsNotReady) {
  const fs::path gone = tree_.Directory("gone");
  DosDrives drives;
  drives.Mount(kD, gone);
  const DosFileSystem file_system(drives, tree_.root());
  fs::remove(gone);
  EXPECT_EQ(file_system.Resolve("D:\\X.ZIP", LastPart::kMayBeMissing).error, 152);
}

TEST_F(DosPathTest, TheCurrentDirectoryAtStartComesFromTheHost) {
  const TempTree outside;
  struct Case {
    fs::path in;  // the working directory
    bool mount_c;
    uint8_t drive;
    std::optional<std::string> directory;  // none: an alias that must lead back
  };
  const std::vector<Case> cases = {
      // The longest mount wins over C: on "/".
      {tree_ / "GAMES/Old", true, kD, "GAMES\\OLD"},
      {tree_.root(), true, kD, ""},
      // Only C: holds it: the whole host path, in DOS names.
      {outside.root(), true, kC, std::nullopt},
      // A part without a code page 437 spelling: its alias.
      {tree_ / "\u65E5\u672C", true, kD, "__~1"},
      // No mount holds it and there is no C:: the lowest mounted drive's root.
      {outside.root(), false, kD, ""},
  };
  ForEachCase(cases, [&](const Case& c) {
    DosDrives drives;
    if (c.mount_c) drives.Mount(kC, "/");
    drives.Mount(kD, tree_.root());
    const DosFileSystem file_system(drives, c.in);
    EXPECT_EQ(file_system.current_drive(), c.drive);
    const auto current = file_system.CurrentDirectory(c.drive);
    ASSERT_TRUE(current.ok());
    if (c.directory) {
      EXPECT_EQ(current.value, *c.directory);
    } else {
      // The temporary folder's alias depends on its neighbours; it must lead back to it.
      const auto back = file_system.Resolve("C:\\" + current.value, LastPart::kMustExist);
      EXPECT_EQ(back.value.host, c.in) << current.value;
    }
  });
}

TEST_F(DosPathTest, DrivesComeFromTheEnvironment) {
  const fs::path file = tree_ / "file.txt";
  struct Case {
    std::tuple<std::optional<std::string>, std::optional<std::string>> in;  // DEKLUTR_DRIVE_C, _E
    std::optional<fs::path> root_c;
    std::optional<fs::path> root_e;
    bool c_by_name;  // whether C: was asked for, not taken by default
  };
  const std::vector<Case> cases = {
      {{std::nullopt, std::nullopt}, fs::path("/"), std::nullopt, false},
      {{std::string(), std::nullopt}, fs::path("/"), std::nullopt, false},
      {{std::string("/"), std::nullopt}, fs::path("/"), std::nullopt, true},
      {{tree_.root().native(), tree_.root().native() + "/GAMES/"},
       tree_.root(),
       tree_ / "GAMES",
       true},
      // A mount that names no directory is no drive, and C: does not fall back to "/".
      {{(tree_ / "missing").native(), file.native()}, std::nullopt, std::nullopt, false},
  };
  ForEachCase(cases, [](const Case& c) {
    const ScopedEnv drive_c("DEKLUTR_DRIVE_C", std::get<0>(c.in));
    const ScopedEnv drive_e("DEKLUTR_DRIVE_E", std::get<1>(c.in));
    const DosDrives drives = DosDrives::FromEnvironment();
    const fs::path* root_c = drives.Root(kC);
    const fs::path* root_e = drives.Root(4);
    ASSERT_EQ(root_c != nullptr, c.root_c.has_value());
    if (c.root_c) {
      EXPECT_EQ(*root_c, *c.root_c);
    }
    ASSERT_EQ(root_e != nullptr, c.root_e.has_value());
    if (c.root_e) {
      EXPECT_EQ(*root_e, *c.root_e);
    }
    EXPECT_EQ(drives.MountedByName(kC), c.c_by_name);
    EXPECT_EQ(drives.MountedByName(4), c.root_e.has_value());
  });
}

TEST_F(DosPathTest, ToolPathsResolveAgainstTheEnvironmentAndWorkingDirectory) {
  const ScopedEnv drive_t("DEKLUTR_DRIVE_T", tree_.root().native());
  const fs::path before = fs::current_path();
  fs::current_path(tree_ / "GAMES");
  // A path in UTF-8, as a tool's argument, and {error, host path relative to the tree}.
  const std::vector<TestCase<std::string, std::tuple<uint16_t, std::string>>> cases = {
      {"T:\\games\\ARC.ZIP", {0, "GAMES/arc.zip"}},
      {"ARC.ZIP", {0, "GAMES/arc.zip"}},  // relative to the working directory, on T:
      {"old\\x.zip", {0, "GAMES/Old/x.zip"}},
      {"\\FILE.TXT", {0, "file.txt"}},
      {"NEW.ZIP", {0, "GAMES/NEW.ZIP"}},    // a new name keeps its spelling
      {"T:\\CAF\u00E9", {0, "caf\u00E9"}},  // é is 82h, itself in the DOS name CAF\x82
      {"..\\__~1", {0, "\u65E5\u672C"}},    // a name code page 437 cannot spell, by its alias
      {"T:\\NOPE\\X.ZIP", {3, ""}},
      {"\u65E5\u672C", {2, ""}},  // no code page 437 spelling: only the alias names it
      {"Q:X.ZIP", {15, ""}},
  };
  ForEachCase(cases, [&](const auto& c) {
    const auto& [error, host] = c.out;
    const auto resolved = ResolveToolPath(c.in);
    EXPECT_EQ(resolved.error, error);
    if (error == 0 && resolved.ok()) {
      EXPECT_EQ(resolved.value, tree_ / host);
    }
  });
  fs::current_path(before);
}

// A directory with every kind of entry a search must list or leave out.
class DosSearchTest : public DosPathTest {
 protected:
  DosSearchTest() {
    tree_.File("S/b.zip", "bb");
    tree_.File("S/A.ZIP", "aaaa");
    tree_.File("S/c.ZIP");
    tree_.File("S/.hidden.zip");
    tree_.File("S/readonly.zip");
    fs::permissions(tree_ / "S/readonly.zip", fs::perms::owner_read);
    tree_.File("S/NOEXT");
    tree_.Directory("S/sub");
    tree_.Directory("S/old.dir");
    tree_.File("S/bad name.zip");
    tree_.File("S/semi;colon.zip");
    tree_.File("S/star*.zip");
    tree_.File("S/\u65E5\u672C.zip");
    fs::create_symlink(tree_ / "S/b.zip", tree_ / "S/link.zip");
    fs::create_directory_symlink(tree_ / "S/sub", tree_ / "S/linkdir");
    ::mkfifo((tree_ / "S/fifo.zip").c_str(), 0600);
  }

  // Every name a search returns, in order, with its attributes.
  std::vector<std::pair<Bytes, int>> Search(const Bytes& pattern, uint8_t mask) {
    std::vector<std::pair<Bytes, int>> found;
    SearchRecord record;
    const DosFileSystem file_system = MakeFileSystem();
    for (uint16_t error = file_system.FindFirst(pattern, mask, record); error == 0;
         error = DosFileSystem::FindNext(record)) {
      found.emplace_back(record.name, record.attributes);
    }
    return found;
  }
};

using Listing = std::vector<std::pair<Bytes, int>>;

TEST_F(DosSearchTest, ListsSortedAndByTheMaskRules) {
  const int read_only = 1;  // no write bit at all: read-only for root too
  const Listing visible = {{"A.ZIP", 32},
                           {"B.ZIP", 32},
                           {"BADNAM~1.ZIP", 32},
                           {"C.ZIP", 32},
                           {"READONLY.ZIP", 32 | read_only},
                           {"SEMI_C~1.ZIP", 32},
                           {"STAR_~1.ZIP", 32},
                           {"__~1.ZIP", 32}};
  Listing with_hidden = visible;
  with_hidden.insert(with_hidden.begin(), {"HIDDEN~1.ZIP", 34});
  // {pattern, attribute mask} and what the search lists.
  const std::vector<TestCase<std::tuple<std::string, uint8_t>, Listing>> cases = {
      // DOS names in the order of the host names: short ones in upper case, the others under
      // aliases, whatever characters they hold; links and the pipe are not listed.
      {{"D:\\S\\*.ZIP", attribute::kAll}, with_hidden},
      // Hidden entries only when the mask asks for them; read-only and archive always.
      {{"D:\\S\\*.ZIP", 0}, visible},
      // The walk's directory search: "." and ".." lead outside the root; OLD.DIR has an
      // extension; the linked directory is not listed.
      {{"D:\\S\\*.", attribute::kDirectory}, {{".", 16}, {"..", 16}, {"NOEXT", 32}, {"SUB", 16}}},
      {{"D:\\S\\*.", 0}, {{"NOEXT", 32}}},
      {{"D:\\S\\a.zip", 0}, {{"A.ZIP", 32}}},
      {{"D:\\*.*", attribute::kDirectory},
       {{"CAF\x82", 16},
        {"FILE.TXT", 32},
        {"GAMES", 16},
        {"MIXED", 16},
        {"MIXED~1", 16},
        {"S", 16},
        {"__~1", 16}}},
  };
  ExpectCases(cases,
              [&](const std::string& pattern, uint8_t mask) { return Search(pattern, mask); });
}

TEST_F(DosSearchTest, RelativePatternsSearchTheCurrentDirectory) {
  DosFileSystem file_system = MakeFileSystem();
  ASSERT_EQ(file_system.ChangeDirectory("D:\\S"), 0);
  SearchRecord record;
  ASSERT_EQ(file_system.FindFirst("B.ZIP", 0, record), 0);
  EXPECT_EQ(record.name, "B.ZIP");
  EXPECT_EQ(record.size, 2u);
  ASSERT_EQ(file_system.FindFirst("D:*.ZIP", 0, record), 0);
  EXPECT_EQ(record.name, "A.ZIP");
  EXPECT_EQ(record.size, 4u);
  ASSERT_EQ(file_system.FindFirst("..\\GAMES\\*.*", 0, record), 0);
  EXPECT_EQ(record.name, "ARC.ZIP");
}

TEST_F(DosSearchTest, Failures) {
  const std::vector<TestCase<std::string, uint16_t>> cases = {
      {"D:\\NOPE\\*.*", 3}, {"D:\\FILE.TXT\\*.*", 3}, {"D:\\S\\*.XYZ", 18},
      {"D:\\S\\", 18},      {"Q:\\*.*", 15},          {"D:\\S*\\*.*", 3}};
  const DosFileSystem file_system = MakeFileSystem();
  ExpectCases(cases, [&](const std::string& pattern) {
    SearchRecord record;
    return file_system.FindFirst(pattern, attribute::kAll, record);
  });
  SearchRecord never_started;
  EXPECT_EQ(DosFileSystem::FindNext(never_started), 18);
}

TEST_F(DosSearchTest, ASearchListsTheSnapshotOfItsStart) {
  const DosFileSystem file_system = MakeFileSystem();
  SearchRecord record;
  ASSERT_EQ(file_system.FindFirst("D:\\S\\*.ZIP", 0, record), 0);
  EXPECT_EQ(record.name, "A.ZIP");
  // Entries made or removed meanwhile change nothing, so nothing is returned twice.
  tree_.File("S/aa.zip");
  fs::remove(tree_ / "S/c.ZIP");
  std::vector<Bytes> rest;
  while (DosFileSystem::FindNext(record) == 0) rest.push_back(record.name);
  EXPECT_EQ(rest, (std::vector<Bytes>{"B.ZIP", "BADNAM~1.ZIP", "C.ZIP", "READONLY.ZIP",
                                      "SEMI_C~1.ZIP", "STAR_~1.ZIP", "__~1.ZIP"}));
  EXPECT_EQ(DosFileSystem::FindNext(record), 18);
}

TEST_F(DosSearchTest, DosAttributeXattrGivesHiddenSystemAndArchive) {
  struct Case {
    const char* name;
    std::string value;
    int attributes;
  };
  const Case cases[] = {
      {"h.zip", "0x22", 0x22},
      {"s.zip", std::string("0x4\0", 4), 0x04},  // no archive bit: not archive
      {"n.zip", "0X0", 0x00},
      {".dot.zip", "0x20", 0x22},                     // a dot name stays hidden
      {"odd.zip", std::string("\0\0\4\0", 4), 0x20},  // a form we do not read: ignored
  };
  for (const Case& c : cases) {
    const fs::path file = tree_.File(std::string("X/") + c.name);
    if (::setxattr(file.c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0) != 0) {
      GTEST_SKIP() << "no user extended attributes here (errno " << errno << ")";
    }
  }
  const Listing expected = {
      {"DOT~1.ZIP", 0x22}, {"H.ZIP", 0x22}, {"N.ZIP", 0x00}, {"ODD.ZIP", 0x20}, {"S.ZIP", 0x04}};
  EXPECT_EQ(Search("D:\\X\\*.ZIP", attribute::kAll), expected);
  EXPECT_EQ(Search("D:\\X\\*.ZIP", 0), (Listing{{"N.ZIP", 0x00}, {"ODD.ZIP", 0x20}}));
  EXPECT_EQ(Search("D:\\X\\*.ZIP", attribute::kSystem),
            (Listing{{"N.ZIP", 0x00}, {"ODD.ZIP", 0x20}, {"S.ZIP", 0x04}}));
}

TEST(DosErrorFromErrno, MapsHostErrorsToDosCodes) {
  const std::vector<TestCase<int, uint16_t>> cases = {
      {0, 0},       {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},  {EISDIR, 5},  {ETXTBSY, 5},      {EBADF, 6},    {ENOMEM, 8},
      {EROFS, 150}, {EIO, 152},  {ENXIO, 152}, {ENODEV, 152},     {ESTALE, 152}, {ENOTCONN, 152},
  };
  ExpectCases(cases, [](int host) { return DosErrorFromErrno(host); });
}

}  // namespace
}  // namespace dkl
