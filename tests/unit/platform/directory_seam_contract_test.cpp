// The DOS file system run over both implementations of the directory seam: the host's folders
// on a temporary tree and the virtual machine's in-memory disk, laid out alike on drive D: (in
// the order a host search lists them, so the virtual disk's creation order is that order too).
// One table each for path resolution, searches and files by handle; where the two seams differ
// on purpose (how a search goes on, SearchView), the case says what each view gives.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dos_drive_view.h"
#include "platform/dos_files.h"
#include "platform/dos_resolution.h"
#include "platform/host/host_drive_files.h"
#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/host_directories.h"
#include "platform/virtual/virtual_disk.h"
#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ExpectCases;
using testing::TempTree;
using testing::TestCase;

constexpr uint8_t kDriveD = 3;

// Drive D: laid out in host names; `path` relative to its root, parts separated by '/'.
class SeamDrive {
 public:
  virtual ~SeamDrive() = default;
  virtual void AddFile(const std::string& folder, const std::string& name) = 0;
  virtual void AddFolder(const std::string& folder, const std::string& name) = 0;
  virtual void Remove(const std::string& root_file) = 0;  // a file of the root, by host name
  virtual void MakeNotReady() = 0;
  virtual FileSeam& seam() = 0;
};

class MemorySeamDrive : public SeamDrive {
 public:
  MemorySeamDrive() { disk_.AddDrive('D'); }
  void AddFile(const std::string& folder, const std::string& name) override {
    *disk_.AddEntry(Folder(folder), name, attribute::kArchive).contents = name;
  }
  void AddFolder(const std::string& folder, const std::string& name) override {
    disk_.AddEntry(Folder(folder), name, attribute::kDirectory);
  }
  void Remove(const std::string& root_file) override { disk_.RemoveEntry(Folder(""), root_file); }
  void MakeNotReady() override { disk_.Drive('D')->fault = DiskFault::kNotReady; }
  FileSeam& seam() override { return disk_; }

 private:
  DiskEntry& Folder(const std::string& folder) {
    DiskPath path{'D', {}, {}};
    if (!folder.empty()) path.parts.push_back(folder);
    return *disk_.FindDirectory(path);
  }
  VirtualDisk disk_;
};

class HostSeamDrive : public SeamDrive {
 public:
  HostSeamDrive() { drives_.Mount(kDriveD, tree_.Directory("d")); }
  void AddFile(const std::string& folder, const std::string& name) override {
    tree_.File(Relative(folder, name), name);
  }
  void AddFolder(const std::string& folder, const std::string& name) override {
    tree_.Directory(Relative(folder, name));
  }
  void Remove(const std::string& root_file) override { fs::remove(tree_ / ("d/" + root_file)); }
  void MakeNotReady() override { fs::remove_all(tree_ / "d"); }
  FileSeam& seam() override { return files_; }

 private:
  static std::string Relative(const std::string& folder, const std::string& name) {
    return "d/" + (folder.empty() ? name : folder + "/" + name);
  }
  TempTree tree_;
  DosDrives drives_;
  HostDirectories seam_{drives_};
  HostDriveFiles files_{drives_, seam_};
};

struct SeamKind {
  const char* name;
  std::function<std::unique_ptr<SeamDrive>()> make;
  // How its searches go on: the host's shifting aliases need a snapshot, the virtual disk's
  // stable sequence numbers let a search stay live, as DOS's own does.
  SearchView view;
};

void PrintTo(const SeamKind& kind, std::ostream* out) {
  *out << kind.name;
}

class DirectorySeamContractTest : public ::testing::TestWithParam<SeamKind> {
 protected:
  void SetUp() override {
    drive_ = GetParam().make();
    // In the order a host search lists them: a to z folded, ties by bytes.
    for (const char* name : {"A.ZIP", "a.zip", "doom shareware.zip", "doom shareware2.zip"}) {
      drive_->AddFile("", name);
    }
    drive_->AddFolder("", "GAMES");
    drive_->AddFile("", "note.txt");
    drive_->AddFile("GAMES", "old.zip");
  }

  // The host parts a path resolves to from D:\GAMES, "+" before a missing last part, or
  // "error N".
  std::string Resolve(const std::string& path, LastPart last) {
    const auto resolved = ResolveDosPath(
        drive_->seam(), path, kDriveD,
        [](uint8_t drive) {
          return drive == kDriveD ? std::vector<std::string>{"GAMES"} : std::vector<std::string>{};
        },
        last);
    if (!resolved.ok()) return "error " + std::to_string(resolved.error);
    std::string text;
    for (const std::string& part : resolved.value.host_parts) {
      if (!text.empty()) text += '/';
      if (&part == &resolved.value.host_parts.back() && !resolved.value.exists) text += '+';
      text += part;
    }
    return text;
  }

  // D: current, at D:\GAMES, as Resolve has it.
  DosDriveView& View() {
    if (!view_) {
      view_ = std::make_unique<DosDriveView>(drive_->seam());
      view_->SelectDrive(kDriveD);
      view_->SetCurrentParts(kDriveD, {"GAMES"});
    }
    return *view_;
  }

  DosFiles& Files() {
    if (!files_) files_ = std::make_unique<DosFiles>(drive_->seam(), View(), kHandleLimit);
    return *files_;
  }

  // "NAME attributes size" of each entry, from find-first on, or "error N" at a first failure.
  std::vector<std::string> Search(const std::string& pattern, uint8_t mask) {
    SearchRecord record;
    const uint16_t first = View().FindFirst(pattern, mask, record);
    if (first != dos_error::kNone) return {"error " + std::to_string(first)};
    std::vector<std::string> found{Found(record)};
    while (DosDriveView::FindNext(record) == dos_error::kNone) found.push_back(Found(record));
    return found;
  }

  static std::string Found(const SearchRecord& record) {
    return record.name + " " + std::to_string(record.attributes) + " " +
           std::to_string(record.size);
  }

  // What the file a path opens holds, or the DOS error of the open.
  std::string Read(const Bytes& path) {
    const auto opened = Files().OpenFile(path, FileAccess::kRead);
    if (!opened.ok()) return "error " + std::to_string(opened.error);
    std::array<uint8_t, 64> buffer{};
    const auto read = Files().ReadFile(opened.value, buffer);
    EXPECT_EQ(Files().CloseFile(opened.value), dos_error::kNone);
    if (!read.ok()) return "read error " + std::to_string(read.error);
    return std::string(reinterpret_cast<const char*>(buffer.data()), read.value);
  }

  static constexpr std::size_t kHandleLimit = 3;
  std::unique_ptr<SeamDrive> drive_;
  std::unique_ptr<DosDriveView> view_;
  std::unique_ptr<DosFiles> files_;
};

TEST_P(DirectorySeamContractTest, PathsResolveByTheOneRule) {
  constexpr LastPart kMust = LastPart::kMustExist;
  constexpr LastPart kMay = LastPart::kMayBeMissing;
  const std::vector<TestCase<std::tuple<std::string, LastPart>, std::string>> cases = {
      {{"D:\\A.ZIP", kMust}, "A.ZIP"},
      {{"D:\\a.zip", kMust}, "a.zip"},  // an exact host name first
      {{"D:\\a.Zip", kMust}, "A.ZIP"},  // then the DOS name case-blind
      {{"D:\\A~1.ZIP", kMust}, "a.zip"},
      {{"D:\\doomsh~1.zip", kMust}, "doom shareware.zip"},
      {{"D:\\DOOM SHAREWARE.ZIP", kMust}, "doom shareware.zip"},  // the host name case-blind
      {{"D:\\DOOMSH~2.ZIP", kMust}, "doom shareware2.zip"},  // aliases numbered in listing order
      {{"d:/games/OLD.ZIP", kMust}, "GAMES/old.zip"},
      {{"OLD.ZIP", kMust}, "GAMES/old.zip"},  // from the drive's current directory
      {{"..\\NOTE.TXT", kMust}, "note.txt"},
      {{"D:\\GAMES\\..\\..\\..\\A.ZIP", kMust}, "A.ZIP"},  // never above the root
      {{"D:\\.\\GAMES\\.", kMust}, "GAMES"},
      {{"D:\\", kMust}, ""},
      {{"D:\\NEW.ZIP", kMust}, "error 2"},
      {{"D:\\NEW.ZIP", kMay}, "+NEW.ZIP"},
      {{"D:\\GAMES\\new one.zip", kMay}, "GAMES/+new one.zip"},
      {{"D:\\NOPE\\X.ZIP", kMay}, "error 3"},
      {{"D:\\NOTE.TXT\\X.ZIP", kMay}, "error 3"},  // a file is no folder
      {{"D:\\*.ZIP", kMust}, "error 2"},           // wildcards name nothing
      {{std::string("D:\\A.ZIP\0X", 10), kMust}, "error 3"},
      {{"Q:\\A.ZIP", kMust}, "error 15"},
      {{"1:\\A.ZIP", kMust}, "error 15"},
  };
  ExpectCases(cases, [&](const std::string& path, LastPart last) { return Resolve(path, last); });
}

TEST_P(DirectorySeamContractTest, ResolvedPartsAreNamedBackByTheirFoldersDosNames) {
  const std::vector<TestCase<std::vector<std::string>, std::string>> cases = {
      {{}, "D:\\"},
      {{"GAMES", "old.zip"}, "D:\\GAMES\\OLD.ZIP"},
      {{"a.zip"}, "D:\\A~1.ZIP"},
      {{"doom shareware.zip"}, "D:\\DOOMSH~1.ZIP"},
      {{"doom shareware2.zip"}, "D:\\DOOMSH~2.ZIP"},
      {{"GAMES", "gone.zip"}, "error 2"},
  };
  ExpectCases(cases, [&](const std::vector<std::string>& parts) {
    const auto names = DosNamesOfParts(drive_->seam(), kDriveD, parts);
    return names.ok() ? DosPathText(kDriveD, names.value) : "error " + std::to_string(names.error);
  });
  // A current directory gone since it was entered is reported as a missing path.
  EXPECT_EQ(CurrentDirectoryText(drive_->seam(), kDriveD, {{"GAMES"}}).value, "GAMES");
  EXPECT_EQ(CurrentDirectoryText(drive_->seam(), kDriveD, {{"GONE"}}).error, 3);
}

TEST_P(DirectorySeamContractTest, ADriveThatIsNotReadyResolvesNothing) {
  drive_->MakeNotReady();
  EXPECT_EQ(Resolve("D:\\A.ZIP", LastPart::kMayBeMissing), "error 152");
  EXPECT_EQ(Resolve("Q:\\A.ZIP", LastPart::kMayBeMissing), "error 15");
  EXPECT_EQ(Search("D:\\*.*", 0), std::vector<std::string>{"error 152"});
  EXPECT_EQ(Files().OpenFile("D:\\A.ZIP", FileAccess::kRead).error, dos_error::kDriveNotReady);
  EXPECT_EQ(Files().CreateFile("D:\\NEW.ZIP", 0).error, dos_error::kDriveNotReady);
  EXPECT_EQ(View().ChangeDirectory("D:\\"), dos_error::kDriveNotReady);
}

TEST_P(DirectorySeamContractTest, SearchesListDosNamesByTheMaskRules) {
  using Listing = std::vector<std::string>;
  const Listing archives = {"A.ZIP 32 5", "A~1.ZIP 32 5", "DOOMSH~1.ZIP 32 18",
                            "DOOMSH~2.ZIP 32 19"};
  const std::vector<TestCase<std::tuple<std::string, int>, Listing>> cases = {
      {{"D:\\*.ZIP", 0}, archives},
      {{"D:\\*.*", 0}, {archives[0], archives[1], archives[2], archives[3], "NOTE.TXT 32 8"}},
      // Folders only when asked for; the root has no "." and "..".
      {{"D:\\*.", attribute::kDirectory}, {"GAMES 16 0"}},
      {{"D:\\GAMES\\*.*", attribute::kDirectory}, {". 16 0", ".. 16 0", "OLD.ZIP 32 7"}},
      {{"*.*", 0}, {"OLD.ZIP 32 7"}},  // the current folder, D:\GAMES
      {{"..\\D*.*", 0}, {archives[2], archives[3]}},
      {{"..\\D*", 0}, {"error 18"}},       // no dot: names without an extension only
      {{"D:\\a.zip", 0}, {"A.ZIP 32 5"}},  // a pattern matches DOS names, case-blind
      {{"D:\\A~1.ZIP", 0}, {"A~1.ZIP 32 5"}},
      {{"D:\\*.EXE", attribute::kAll}, {"error 18"}},
      {{"D:\\NOPE\\*.*", 0}, {"error 3"}},
      {{"D:\\NOTE.TXT\\*.*", 0}, {"error 3"}},
      {{"Q:\\*.*", 0}, {"error 15"}},
  };
  ExpectCases(cases, [&](const std::string& pattern, int mask) {
    return Search(pattern, static_cast<uint8_t>(mask));
  });
  SearchRecord never_started;
  EXPECT_EQ(DosDriveView::FindNext(never_started), dos_error::kNoMoreFiles);
}

// A search goes on after the last entry it returned: through the listing of its start on a
// snapshot seam, through the folder as it is now on a live one.
TEST_P(DirectorySeamContractTest, ASearchGoesOnAfterItsLastEntryByTheSeamsView) {
  ASSERT_EQ(drive_->seam().search_view(), GetParam().view);
  SearchRecord record;
  ASSERT_EQ(View().FindFirst("D:\\*.ZIP", 0, record), dos_error::kNone);
  EXPECT_EQ(record.name, "A.ZIP");
  drive_->Remove("a.zip");
  drive_->AddFile("", "zz.zip");
  std::vector<Bytes> rest;
  while (DosDriveView::FindNext(record) == dos_error::kNone) rest.push_back(record.name);
  if (GetParam().view == SearchView::kSnapshot) {
    EXPECT_EQ(rest, (std::vector<Bytes>{"A~1.ZIP", "DOOMSH~1.ZIP", "DOOMSH~2.ZIP"}));
  } else {
    EXPECT_EQ(rest, (std::vector<Bytes>{"DOOMSH~1.ZIP", "DOOMSH~2.ZIP", "ZZ.ZIP"}));
  }
  EXPECT_EQ(DosDriveView::FindNext(record), dos_error::kNoMoreFiles);
}

TEST_P(DirectorySeamContractTest, OpensAndCreatesByTheDosRules) {
  // {path, "open" for reading, "write" to open for writing, or "create"} and what it gives:
  // the bytes the file then holds, or the DOS error.
  const std::vector<TestCase<std::tuple<std::string, std::string>, std::string>> cases = {
      {{"D:\\A~1.ZIP", "open"}, "a.zip"},
      {{"OLD.ZIP", "open"}, "old.zip"},
      {{"D:\\MISSING.TXT", "open"}, "error 2"},
      {{"D:\\MISSING.TXT", "write"}, "error 2"},
      {{"D:\\NOPE\\X.TXT", "open"}, "error 3"},
      {{"D:\\GAMES", "open"}, "error 5"},  // a folder is no file
      {{"D:\\GAMES", "write"}, "error 5"},
      {{"Q:\\X.TXT", "open"}, "error 15"},
      {{"D:\\NEW.TXT", "create"}, ""},
      {{"D:\\GAMES\\long_name.text", "create"}, ""},      // not 8.3, yet carried as one word
      {{"D:\\GAMES\\new one.zip", "create"}, "error 3"},  // a blank would split it
      {{"D:\\NOTE.TXT", "create"}, ""},                   // an existing file is cut to nothing
      {{"D:\\x>y.zip", "create"}, "error 3"},             // a new name commands cannot carry
      {{"D:\\NOPE\\X.TXT", "create"}, "error 3"},
      {{"D:\\GAMES", "create"}, "error 5"},
      {{"D:\\", "create"}, "error 5"},  // nor is the root
  };
  ForEachCase(cases, [&](const auto& c) {
    const auto& [path, how] = c.in;
    // Each case on a fresh drive.
    files_.reset();
    view_.reset();
    SetUp();
    DosResult<FileHandle> opened;
    if (how == "create") {
      opened = Files().CreateFile(path, 0);
    } else {
      opened = Files().OpenFile(path, how == "write" ? FileAccess::kReadWrite : FileAccess::kRead);
    }
    if (!opened.ok()) {
      EXPECT_EQ("error " + std::to_string(opened.error), c.out);
      return;
    }
    EXPECT_EQ(Files().CloseFile(opened.value), dos_error::kNone);
    EXPECT_EQ(Read(path), c.out);
  });
}

TEST_P(DirectorySeamContractTest, FilesByHandleReadWriteSeekAndEnd) {
  const auto created = Files().CreateFile("D:\\NEW.TXT", 0);
  ASSERT_TRUE(created.ok()) << created.error;
  const FileHandle file = created.value;
  EXPECT_EQ(Files().WriteFile(file, std::span(reinterpret_cast<const uint8_t*>("hello!"), 6)).value,
            6u);
  EXPECT_EQ(Files().FileSize(file).value, 6u);
  EXPECT_EQ(Files().SeekFile(file, -2, SeekOrigin::kEnd).value, 4u);
  EXPECT_EQ(Files().SeekFile(file, -1, SeekOrigin::kCurrent).value, 3u);
  std::array<uint8_t, 8> buffer{};
  const auto read = Files().ReadFile(file, buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), read.value), "lo!");
  EXPECT_EQ(Files().ReadFile(file, buffer).value, 0u);  // at the end
  EXPECT_EQ(Files().SeekFile(file, 2, SeekOrigin::kStart).value, 2u);
  EXPECT_EQ(Files().TruncateFile(file), dos_error::kNone);
  EXPECT_EQ(Files().FileSize(file).value, 2u);
  EXPECT_EQ(Files().CloseFile(file), dos_error::kNone);
  EXPECT_EQ(Read("D:\\NEW.TXT"), "he");
  // A closed handle is no handle, and neither is one never opened.
  EXPECT_EQ(Files().CloseFile(file), dos_error::kInvalidHandle);
  EXPECT_EQ(Files().ReadFile(file, buffer).error, dos_error::kInvalidHandle);
  EXPECT_EQ(Files().SeekFile(99, 0, SeekOrigin::kStart).error, dos_error::kInvalidHandle);

  // A handle opened for reading does not write, nor one opened for writing read.
  const auto reading = Files().OpenFile("D:\\NOTE.TXT", FileAccess::kRead);
  const auto writing = Files().OpenFile("D:\\NOTE.TXT", FileAccess::kWrite);
  ASSERT_TRUE(reading.ok() && writing.ok());
  EXPECT_EQ(Files().WriteFile(reading.value, std::span(buffer).first(1)).error,
            dos_error::kAccessDenied);
  EXPECT_EQ(Files().ReadFile(writing.value, buffer).error, dos_error::kAccessDenied);
  EXPECT_EQ(Files().CloseFile(reading.value), dos_error::kNone);
  EXPECT_EQ(Files().CloseFile(writing.value), dos_error::kNone);
  EXPECT_EQ(Files().open_files(), 0u);
}

// Two DOS rules both seams keep: a write of nothing sets the file's end at the position, and
// a seek from the start takes its offset as unsigned.
TEST_P(DirectorySeamContractTest, AWriteOfNothingEndsTheFileAndASeekFromTheStartIsUnsigned) {
  struct Case {
    std::string name;
    int32_t position;     // from the start, as a DOS program passes it
    uint32_t reached;     // the position the seek gives
    uint64_t size_after;  // after a write of nothing there
  };
  const std::vector<Case> cases = {
      {"inside the file", 2, 2, 2},
      {"at its end", 6, 6, 6},
      {"past its end, which grows it", 9, 9, 9},
      {"with the top bit set", static_cast<int32_t>(0x80000000u), 0x80000000u, 0x80000000u},
  };
  testing::ForEachCase(cases, [&](const Case& c) {
    const auto created = Files().CreateFile("D:\\END.TXT", 0);
    ASSERT_TRUE(created.ok()) << created.error;
    const FileHandle file = created.value;
    ASSERT_EQ(
        Files().WriteFile(file, std::span(reinterpret_cast<const uint8_t*>("hello!"), 6)).value,
        6u);
    const auto sought = Files().SeekFile(file, c.position, SeekOrigin::kStart);
    EXPECT_EQ(sought.error, dos_error::kNone);
    EXPECT_EQ(sought.value, c.reached);
    // The top bit's case only seeks: a file of 2 GiB is not made here.
    if (c.size_after < 0x80000000u) {
      const auto written = Files().WriteFile(file, {});
      EXPECT_EQ(written.error, dos_error::kNone);
      EXPECT_EQ(written.value, 0u);
      EXPECT_EQ(Files().FileSize(file).value, c.size_after);
      EXPECT_EQ(Read("D:\\END.TXT").size(), c.size_after);
    }
    EXPECT_EQ(Files().CloseFile(file), dos_error::kNone);
  });
  // A handle that may not write does not end the file either.
  const auto reading = Files().OpenFile("D:\\NOTE.TXT", FileAccess::kRead);
  ASSERT_TRUE(reading.ok());
  EXPECT_EQ(Files().WriteFile(reading.value, {}).error, dos_error::kAccessDenied);
  EXPECT_EQ(Files().CloseFile(reading.value), dos_error::kNone);
  EXPECT_EQ(Read("D:\\NOTE.TXT").empty(), false);
}

TEST_P(DirectorySeamContractTest, HandlesAreTheLowestFreeUpToTheLimit) {
  std::vector<FileHandle> handles;
  for (std::size_t i = 0; i < kHandleLimit; ++i) {
    const auto opened = Files().OpenFile("D:\\NOTE.TXT", FileAccess::kRead);
    ASSERT_TRUE(opened.ok());
    handles.push_back(opened.value);
  }
  EXPECT_EQ(handles, (std::vector<FileHandle>{5, 6, 7}));
  EXPECT_EQ(Files().OpenFile("D:\\NOTE.TXT", FileAccess::kRead).error,
            dos_error::kTooManyOpenFiles);
  // A create refused for the handle makes nothing.
  EXPECT_EQ(Files().CreateFile("D:\\NEW.TXT", 0).error, dos_error::kTooManyOpenFiles);
  EXPECT_EQ(Resolve("D:\\NEW.TXT", LastPart::kMustExist), "error 2");
  ASSERT_EQ(Files().CloseFile(6), dos_error::kNone);
  EXPECT_EQ(Files().OpenFile("D:\\NOTE.TXT", FileAccess::kRead).value, 6);
}

INSTANTIATE_TEST_SUITE_P(
    BothSeams, DirectorySeamContractTest,
    ::testing::Values(
        SeamKind{"Memory", [] { return std::make_unique<MemorySeamDrive>(); }, SearchView::kLive},
        SeamKind{"Host", [] { return std::make_unique<HostSeamDrive>(); }, SearchView::kSnapshot}),
    [](const ::testing::TestParamInfo<SeamKind>& info) { return std::string(info.param.name); });

// A host's links on the way, in a drive mounted by name (looked up beneath its root, through no
// link) and in the default one (opened as the host opens paths): a path through a linked folder
// resolves only where links are followed, and no path through one is named back in DOS names,
// however its parts are spelled.
TEST(HostSeamLinksTest, APathThroughALinkIsNamedByNoDosName) {
  using Kind = DosDrives::MountKind;
  for (const Kind kind : {Kind::kByName, Kind::kDefault}) {
    SCOPED_TRACE(kind == Kind::kByName ? "mounted by name" : "by default");
    const TempTree tree;
    tree.File("d/REAL/FILE.ZIP", "x");
    fs::create_directory_symlink("REAL", tree / "d/LINK");
    DosDrives drives;
    drives.Mount(kDriveD, tree / "d", kind);
    const HostDirectories seam(drives);
    const auto named = [&](const std::vector<std::string>& parts) {
      const auto names = DosNamesOfParts(seam, kDriveD, parts);
      return names.ok() ? DosPathText(kDriveD, names.value)
                        : "error " + std::to_string(names.error);
    };
    EXPECT_EQ(named({"REAL", "FILE.ZIP"}), "D:\\REAL\\FILE.ZIP");
    EXPECT_EQ(named({"LINK", "FILE.ZIP"}), "error 2");
    EXPECT_EQ(named({"LINK"}), "error 2");
    const auto resolved = ResolveDosPath(
        seam, "D:\\LINK\\FILE.ZIP", kDriveD, [](uint8_t) { return std::vector<std::string>{}; },
        LastPart::kMustExist);
    if (kind == Kind::kByName) {
      EXPECT_EQ(resolved.error, dos_error::kPathNotFound);
    } else {
      ASSERT_TRUE(resolved.ok());
      EXPECT_EQ(resolved.value.host_parts, (std::vector<std::string>{"LINK", "FILE.ZIP"}));
    }
  }
}

}  // namespace
}  // namespace dkl
