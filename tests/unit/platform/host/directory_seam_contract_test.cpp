// One table of DOS path cases run through the one resolution rule over both implementations of
// the directory seam: the host's folders on a temporary tree and the virtual machine's
// in-memory disk, laid out alike on drive D: (in the order a host search lists them, so the
// virtual disk's creation order is that order too).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dos_drives.h"
#include "platform/dos_resolution.h"
#include "platform/host_directories.h"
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
  virtual void MakeNotReady() = 0;
  virtual const DirectorySeam& seam() = 0;
};

class MemorySeamDrive : public SeamDrive {
 public:
  MemorySeamDrive() { disk_.AddDrive('D'); }
  void AddFile(const std::string& folder, const std::string& name) override {
    disk_.AddEntry(Folder(folder), name, attribute::kArchive);
  }
  void AddFolder(const std::string& folder, const std::string& name) override {
    disk_.AddEntry(Folder(folder), name, attribute::kDirectory);
  }
  void MakeNotReady() override { disk_.Drive('D')->fault = DiskFault::kNotReady; }
  const DirectorySeam& seam() override { return disk_; }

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
  void MakeNotReady() override { fs::remove_all(tree_ / "d"); }
  const DirectorySeam& seam() override { return seam_; }

 private:
  static std::string Relative(const std::string& folder, const std::string& name) {
    return "d/" + (folder.empty() ? name : folder + "/" + name);
  }
  TempTree tree_;
  DosDrives drives_;
  HostDirectories seam_{drives_};
};

struct SeamKind {
  const char* name;
  std::function<std::unique_ptr<SeamDrive>()> make;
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

  std::unique_ptr<SeamDrive> drive_;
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
}

INSTANTIATE_TEST_SUITE_P(
    BothSeams, DirectorySeamContractTest,
    ::testing::Values(SeamKind{"Memory", [] { return std::make_unique<MemorySeamDrive>(); }},
                      SeamKind{"Host", [] { return std::make_unique<HostSeamDrive>(); }}),
    [](const ::testing::TestParamInfo<SeamKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dkl
