// One table of DOS name cases run against both machines: the virtual machine the unit tests use
// and the host machine on a temporary folder, so the two cannot drift apart. Each lays out the
// same host names (in the order a host search lists them, so the virtual machine's creation
// order is that order too) on drive D:, current at its root.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/host/host_machine.h"
#include "platform/virtual/virtual_machine.h"
#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ExpectCases;
using testing::ScopedEnv;
using testing::TempTree;
using testing::TestCase;

class QuietConsole : public HostConsoleIo {
 public:
  uint8_t StartupVideoMode() const override { return 3; }
  bool ScreenShown() const override { return true; }
  void Flush(const VideoAdapter&, bool) override {}
  std::optional<BiosKey> PollKey() override { return std::nullopt; }
  BiosKey WaitKey() override { return {13, 0x1C}; }
  void NoteOtherService() override {}
  bool EndRequested() const override { return false; }
  void Finish(const VideoAdapter&) override {}
};

// A drive D: that a test lays out in host names and then uses through the machine's roles.
class ContractDrive {
 public:
  virtual ~ContractDrive() = default;
  // `path` is relative to D:'s root, parts separated by '/', host names in UTF-8.
  virtual void AddFile(const std::string& path, const std::string& contents) = 0;
  virtual void AddDirectory(const std::string& path) = 0;
  virtual void Start() = 0;  // after the layout, before the first use
  virtual Machine& machine() = 0;
  // The host names in a directory (relative to D:'s root, "" for the root), sorted.
  virtual std::vector<std::string> HostNames(const std::string& directory) = 0;
};

Bytes DosPathOf(const std::string& path) {
  Bytes dos = "D:\\" + path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

class VirtualDrive : public ContractDrive {
 public:
  VirtualDrive() : vm_(Options()) { vm_.AddDrive('D'); }

  void AddFile(const std::string& path, const std::string& contents) override {
    const auto slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The host sees a name with a leading dot as hidden; a virtual entry is given the bit.
    const uint8_t attributes =
        name.front() == '.' ? attribute::kArchive | attribute::kHidden : attribute::kArchive;
    vm_.PutHostFile(DosPathOf(directory), name, contents, attributes);
  }
  void AddDirectory(const std::string& path) override { vm_.MakeDirectory(DosPathOf(path)); }
  void Start() override {}
  Machine& machine() override { return vm_; }
  std::vector<std::string> HostNames(const std::string& directory) override {
    auto names = vm_.Entries(DosPathOf(directory));
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static VirtualOptions Options() {
    VirtualOptions options;
    options.current_drive = 'D';
    return options;
  }
  VirtualMachine vm_;
};

class HostDrive : public ContractDrive {
 public:
  HostDrive() : drive_d_("DEKLUTR_DRIVE_D", tree_.root().native()) {}

  void AddFile(const std::string& path, const std::string& contents) override {
    tree_.File(path, contents);
  }
  void AddDirectory(const std::string& path) override { tree_.Directory(path); }
  void Start() override {
    HostOptions options;
    options.working_directory = tree_.root();
    machine_ = std::make_unique<HostMachine>(std::vector<std::string>{},
                                             std::make_unique<QuietConsole>(), options);
  }
  Machine& machine() override { return *machine_; }
  std::vector<std::string> HostNames(const std::string& directory) override {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tree_ / directory)) {
      names.push_back(entry.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  TempTree tree_;
  ScopedEnv drive_d_;
  std::unique_ptr<HostMachine> machine_;
};

struct MachineKind {
  const char* name;
  std::function<std::unique_ptr<ContractDrive>()> make;
};

void PrintTo(const MachineKind& kind, std::ostream* out) {
  *out << kind.name;
}

// Host names, in the order a host search lists them (a to z folded, ties by bytes). Each file
// holds its own name, so a read shows which entry a path named.
const char* const kFiles[] = {
    ".hidden.zip",
    "A.ZIP",
    "a.zip",  // a case twin: A~1.ZIP
    "caf\u00E9.zip",
    "doom shareware.zip",  // DOOMSH~2.ZIP: the short name below holds ~1
    "doomsh~1.zip",
    "New Folder/x.zip",
    "read.me.txt",
    "this_is_a_very_long_archive_name_v2.zip",
    "x > y.zip",
    "\u65E5\u672C.zip",  // no code page 437 spelling
};

class MachineContractTest : public ::testing::TestWithParam<MachineKind> {
 protected:
  void SetUp() override {
    drive_ = GetParam().make();
    drive_->AddDirectory("GAMES");
    for (const char* file : kFiles) drive_->AddFile(file, file);
    drive_->Start();
  }

  Machine& machine() { return drive_->machine(); }

  using Listing = std::vector<std::pair<Bytes, int>>;

  std::pair<Listing, uint16_t> Search(const Bytes& pattern, uint8_t mask) {
    Listing found;
    SearchRecord record;
    uint16_t error = machine().files().FindFirst(pattern, mask, record);
    const uint16_t first_error = error;
    for (; error == 0; error = machine().files().FindNext(record)) {
      found.emplace_back(record.name, record.attributes);
    }
    return {found, first_error};
  }

  // What the file a path opens holds, or the DOS error of the open.
  std::string Read(const Bytes& path) {
    const auto opened = machine().files().OpenFile(path, FileAccess::kRead);
    if (!opened.ok()) return "error " + std::to_string(opened.error);
    std::string text;
    std::array<uint8_t, 64> buffer{};
    for (;;) {
      const auto read = machine().files().ReadFile(opened.value, buffer);
      if (!read.ok() || read.value == 0) break;
      text.append(reinterpret_cast<const char*>(buffer.data()), read.value);
    }
    machine().files().CloseFile(opened.value);
    return text;
  }

  std::unique_ptr<ContractDrive> drive_;
};

TEST_P(MachineContractTest, SearchesListDosNamesByTheMaskRules) {
  const Listing visible_archives = {
      {"A.ZIP", 0x20},        {"A~1.ZIP", 0x20},      {"CAF\x82.ZIP", 0x20}, {"DOOMSH~2.ZIP", 0x20},
      {"DOOMSH~1.ZIP", 0x20}, {"THIS_I~1.ZIP", 0x20}, {"X_Y~1.ZIP", 0x20},   {"__~1.ZIP", 0x20}};
  Listing all_archives = visible_archives;
  all_archives.insert(all_archives.begin(), {"HIDDEN~1.ZIP", 0x22});
  Listing every_file = visible_archives;
  every_file.insert(every_file.begin() + 5, {"README~1.TXT", 0x20});
  // {pattern, attribute mask} and {what the search lists, the error of its first call}.
  const std::vector<TestCase<std::tuple<std::string, int>, std::pair<Listing, uint16_t>>> cases = {
      {{"D:\\*.ZIP", attribute::kAll}, {all_archives, 0}},
      {{"D:\\*.ZIP", 0}, {visible_archives, 0}},  // hidden only when asked for
      {{"D:\\*.*", 0}, {every_file, 0}},
      {{"*.ZIP", 0}, {visible_archives, 0}},  // the current directory
      {{"D:\\*.", attribute::kDirectory}, {{{"GAMES", 0x10}, {"NEWFOL~1", 0x10}}, 0}},
      {{"D:\\NEWFOL~1\\*.*", attribute::kDirectory},
       {{{".", 0x10}, {"..", 0x10}, {"X.ZIP", 0x20}}, 0}},
      {{"D:\\new folder\\*.ZIP", 0}, {{{"X.ZIP", 0x20}}, 0}},  // the host name reaches it too
      {{"D:\\DOOMSH~?.ZIP", 0}, {{{"DOOMSH~2.ZIP", 0x20}, {"DOOMSH~1.ZIP", 0x20}}, 0}},
      {{"D:\\a.zip", 0}, {{{"A.ZIP", 0x20}}, 0}},  // patterns match DOS names, not host names
      {{"D:\\*.ZIP", attribute::kVolumeLabel}, {{}, 18}},
      {{"D:\\*.XYZ", attribute::kAll}, {{}, 18}},
      {{"D:\\NOPE\\*.*", attribute::kAll}, {{}, 3}},
      {{"Q:\\*.*", attribute::kAll}, {{}, 15}},
  };
  ExpectCases(cases, [&](const std::string& pattern, int mask) {
    return Search(pattern, static_cast<uint8_t>(mask));
  });
}

TEST_P(MachineContractTest, PathsNameEntriesByHostNameDosNameOrHostNameCaseBlind) {
  // A path and what the file it opens holds: the file's own name, or "error N".
  const std::vector<TestCase<std::string, std::string>> cases = {
      {"D:\\A.ZIP", "A.ZIP"},
      {"D:\\a.zip", "a.zip"},  // an exact host name first
      {"D:\\a.Zip", "A.ZIP"},  // then the DOS name
      {"D:\\A~1.ZIP", "a.zip"},
      {"D:\\DOOMSH~2.ZIP", "doom shareware.zip"},
      {"D:\\doomsh~2.zip", "doom shareware.zip"},
      {"D:\\doom shareware.zip", "doom shareware.zip"},
      {"D:\\DOOMSH~1.ZIP", "doomsh~1.zip"},
      {"D:\\THIS_I~1.ZIP", "this_is_a_very_long_archive_name_v2.zip"},
      {"D:\\THIS_IS_A_VERY_LONG_ARCHIVE_NAME_V2.ZIP", "this_is_a_very_long_archive_name_v2.zip"},
      {"D:\\README~1.TXT", "read.me.txt"},
      {"D:\\X_Y~1.ZIP", "x > y.zip"},
      {"D:\\CAF\x82.ZIP", "caf\u00E9.zip"},
      {"D:\\caf\x82.zip", "caf\u00E9.zip"},
      {"D:\\__~1.ZIP", "\u65E5\u672C.zip"},
      {"D:\\HIDDEN~1.ZIP", ".hidden.zip"},
      {"D:\\NEWFOL~1\\X.ZIP", "New Folder/x.zip"},
      {"D:\\GAMES\\..\\NEWFOL~1\\.\\x.zip", "New Folder/x.zip"},
      {"NEWFOL~1\\X.ZIP", "New Folder/x.zip"},
      {"D:\\NOPE.ZIP", "error 2"},
      {"D:\\*.ZIP", "error 2"},
      {"D:\\CAF\x90.ZIP", "error 2"},  // only a to z fold
      {"D:\\NOPE\\X.ZIP", "error 3"},
      {"D:\\GAMES", "error 5"},
      {"Q:\\X.ZIP", "error 15"},
  };
  ExpectCases(cases, [&](const std::string& path) { return Read(path); });
}

TEST_P(MachineContractTest, CreatesKeepHostNamesAndRefuseWhatACommandCannotCarry) {
  const std::vector<TestCase<std::string, uint16_t>> cases = {
      {"D:\\NEW.TXT", 0},          // a new entry under the name given
      {"D:\\DOOMSH~2.ZIP", 0},     // an existing one keeps its host name
      {"D:\\NEWFOL~1\\Y.ZIP", 0},  // in a folder reached by its alias
      {"D:\\A B.TXT", 3},          // a blank
      {"D:\\A;B.TXT", 3},         {"D:\\NOPE\\NEW.TXT", 3},
  };
  ExpectCases(cases, [&](const std::string& path) {
    const auto created = machine().files().CreateFile(path, 0);
    if (created.ok()) machine().files().CloseFile(created.value);
    return created.error;
  });
  EXPECT_EQ(Read("D:\\DOOMSH~2.ZIP"), "");
  const std::vector<std::string> root = drive_->HostNames("");
  EXPECT_NE(std::find(root.begin(), root.end(), "NEW.TXT"), root.end());
  EXPECT_NE(std::find(root.begin(), root.end(), "doom shareware.zip"), root.end());
  EXPECT_EQ(std::find(root.begin(), root.end(), "A B.TXT"), root.end());
  EXPECT_EQ(drive_->HostNames("New Folder"), (std::vector<std::string>{"Y.ZIP", "x.zip"}));
}

TEST_P(MachineContractTest, TheCurrentDirectoryIsShownInDosNames) {
  EXPECT_EQ(machine().files().ChangeDirectory("D:\\New Folder"), 0);
  EXPECT_EQ(machine().files().CurrentDirectory(3).value, "NEWFOL~1");
  EXPECT_EQ(Read("X.ZIP"), "New Folder/x.zip");
  EXPECT_EQ(machine().files().ChangeDirectory("D:\\"), 0);
  EXPECT_EQ(machine().files().ChangeDirectory("d:\\newfol~1"), 0);
  EXPECT_EQ(machine().files().CurrentDirectory(3).value, "NEWFOL~1");
  EXPECT_EQ(machine().files().ChangeDirectory("D:\\A.ZIP"), 3);
}

// A walk's search for archives keeps the DOS rule on the virtual machine. On the host it offers
// only entries whose own name ends in .zip: never one whose alias ends in .ZIP only because the
// alias cut a longer ending (a kept "b.zip~" is B~1.ZIP). Every other search still lists them.
TEST_P(MachineContractTest, AWalksArchivesOnTheHostAreNamesEndingInZip) {
  // In the order a host search lists them; a name ending in '/' is a folder.
  drive_->AddDirectory("KEPT");
  for (const std::string name :
       {"a.zipx", "b.zip~", "c.zip1", "d.zip_old", "f.zipped", "folder.zip/", "folder.zipx/",
        "mixed Case.zIP", "Real.zip", "SHOUT.ZIP"}) {
    if (name.back() == '/') {
      drive_->AddDirectory("KEPT/" + name.substr(0, name.size() - 1));
    } else {
      drive_->AddFile("KEPT/" + name, name);
    }
  }
  const Listing every = {{"A~1.ZIP", 0x20},      {"B~1.ZIP", 0x20},      {"C~1.ZIP", 0x20},
                         {"D~1.ZIP", 0x20},      {"F~1.ZIP", 0x20},      {"FOLDER.ZIP", 0x10},
                         {"FOLDER~1.ZIP", 0x10}, {"MIXEDC~1.ZIP", 0x20}, {"REAL.ZIP", 0x20},
                         {"SHOUT.ZIP", 0x20}};
  EXPECT_EQ(Search("D:\\KEPT\\*.ZIP", attribute::kAll), std::make_pair(every, uint16_t{0}));
  Listing archives;
  SearchRecord record;
  for (uint16_t error = machine().files().FindArchivesFirst("D:\\KEPT\\*.ZIP", record); error == 0;
       error = machine().files().FindNext(record)) {
    archives.emplace_back(record.name, record.attributes);
  }
  if (std::string(GetParam().name) == "Virtual") {
    EXPECT_EQ(archives, every);
  } else {
    EXPECT_EQ(archives, (Listing{{"FOLDER.ZIP", 0x10},
                                 {"MIXEDC~1.ZIP", 0x20},
                                 {"REAL.ZIP", 0x20},
                                 {"SHOUT.ZIP", 0x20}}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothMachines, MachineContractTest,
    ::testing::Values(MachineKind{"Virtual", [] { return std::make_unique<VirtualDrive>(); }},
                      MachineKind{"Host", [] { return std::make_unique<HostDrive>(); }}),
    [](const ::testing::TestParamInfo<MachineKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dkl
