#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/list_sources.h"
#include "control/run_program.h"
#include "support/golden_screen.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::MachineWith;
using testing::RowText;
using testing::TestCase;
using testing::WithTail;

constexpr const char* kProgram = "C:\\UTIL\\DEKLUTR.EXE";
constexpr uint8_t kPgDn = 81;
constexpr uint8_t kShiftF6 = 89;

std::size_t ProgramSize(const VirtualMachine& vm) {
  return vm.FileContents(kProgram)->size();
}

// The directory a later start of the same copy uses: its list-file message names it.
std::string StoredDirectory(VirtualMachine& vm) {
  VirtualOptions options = WithTail("/s x.zip");
  VirtualMachine later(options);
  later.PutFile(kProgram, *vm.FileContents(kProgram));
  EXPECT_EQ(RunProgram(later), 15);
  const std::string line = RowText(later, 1);
  const std::string head = " File ", tail = "DEKLUTR.LST not found.  Exiting";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  return line.substr(head.size(), line.size() - head.size() - tail.size());
}

struct Configured {
  explicit Configured(std::string_view keys) : owned(MachineWith(WithTail("/i"))), vm(*owned) {
    size_before = ProgramSize(vm);
    vm.PushKeys(keys);
  }
  // On a machine of the test's own.
  Configured(VirtualMachine& machine, std::string_view keys) : vm(machine) {
    size_before = ProgramSize(vm);
    vm.PushKeys(keys);
  }
  std::unique_ptr<VirtualMachine> owned;
  VirtualMachine& vm;
  std::size_t size_before = 0;
};

TEST(ConfigScreenTest, StoresWhatWasConfirmed) {
  // The keys typed and the directory stored, always with a drive: started in C:\UTIL.
  const std::vector<TestCase<std::string, std::string>> cases = {
      {"Yc:\\tools\ry", "C:\\TOOLS\\"},        // upper-cased, backslash added, y counts as Y
      {"y\rY", "C:\\"},                        // an empty entry is the current drive's root
      {"Y/games/old\rY", "C:\\GAMES\\OLD\\"},  // either separator, the current drive
      {"Yold\rNnew\\\rY", "C:\\UTIL\\NEW\\"},  // N starts another pass with a fresh entry
      {"Y..\\lists\\.\rY", "C:\\LISTS\\"},     // an existing folder by its full DOS path
      {"Ylong list folder\rY", "C:\\UTIL\\LONGLI~1\\"},  // a host name: its DOS name
      {"Y12345678901234567890123456789012345678\rY",
       "12345678901234567890123456789012345678\\"},  // 38 characters gain the backslash, and
                                                     // a drive would not fit
      {"Y123456789012345678901234567890123456789\rY",
       "123456789012345678901234567890123456789"},  // 39 stay as typed
      {"Y1234567890123456789012345678901234567890\rY",
       "123456789012345678901234567890123456789"},  // the 40th is not taken
  };
  ForEachCase(cases, [](const auto& c) {
    VirtualOptions options = WithTail("/i");
    options.current_directory = "\\UTIL";
    auto owned = MachineWith(options);
    VirtualMachine& vm = *owned;
    vm.MakeDirectory("C:\\LISTS");
    vm.MakeDirectory("C:\\UTIL\\long list folder");
    Configured run(vm, c.in + "x");
    EXPECT_EQ(RunProgram(run.vm), 0);
    EXPECT_EQ(RowText(run.vm, 1), " Initilization complete.");
    EXPECT_EQ(ProgramSize(run.vm), run.size_before + 184);
    EXPECT_EQ(StoredDirectory(run.vm), c.out);
  });
}

TEST(ConfigScreenTest, StoringAFolderWithoutTheListFilesWarnsOnStandardError) {
  // The files in C:\LISTS and the line on standard error; the screen ends as ever.
  const std::string tail = "; /s and /a end with exit code 15 until it does";
  const std::vector<TestCase<std::vector<Bytes>, std::vector<Bytes>>> cases = {
      {{"DEKLUTR.LST", "DEKLUTR.CMT"}, {}},
      {{"DEKLUTR.LST"}, {"deklutr: warning: C:\\LISTS\\ holds no DEKLUTR.CMT" + tail}},
      {{}, {"deklutr: warning: C:\\LISTS\\ holds no DEKLUTR.LST or DEKLUTR.CMT" + tail}},
  };
  ForEachCase(cases, [&](const auto& c) {
    auto owned = MachineWith(WithTail("/i"));
    VirtualMachine& vm = *owned;
    vm.MakeDirectory("C:\\LISTS");
    for (const Bytes& name : c.in) vm.PutFile("C:\\LISTS\\" + name, "X\r\n");
    Configured run(vm, "Y\\lists\rYx");
    EXPECT_EQ(RunProgram(vm), 0);
    EXPECT_EQ(RowText(vm, 1), " Initilization complete.");
    EXPECT_EQ(vm.error_lines(), c.out);
    EXPECT_EQ(vm.open_files(), 0u);
  });
}

TEST(ConfigScreenTest, AnEntryCutAtTheFieldsEndIsToldOnStandardError) {
  const std::string full(39, 'A');
  const std::string cut =
      "deklutr: warning: the folder typed at /i was cut to the 39 characters its "
      "field holds (";
  // The keys and the warning's first line; none when nothing was dropped.
  const std::vector<TestCase<std::string, std::string>> cases = {
      {"Y" + full + "\rY", ""},
      {"Y" + full + "B\rY", cut + "stored as " + full + ")"},
      {"Y" + full + "B\rQ", cut + "typed as " + full + ")"},
      {"Y" + full + "B\rNshort\rY", ""},  // only the entry that ended the dialogue counts
  };
  ForEachCase(cases, [&](const auto& c) {
    auto owned = MachineWith(WithTail("/i"));
    VirtualMachine& vm = *owned;
    Configured run(vm, c.in + "x");
    EXPECT_EQ(RunProgram(vm), 0);
    EXPECT_EQ(RowText(vm, 1), " Initilization complete.");
    std::vector<Bytes> told;
    for (const Bytes& line : vm.error_lines()) {
      if (line.find("was cut") != Bytes::npos) told.push_back(line);
    }
    if (c.out.empty()) {
      EXPECT_TRUE(told.empty());
      return;
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], c.out);
    EXPECT_EQ(vm.error_lines().back(), PerUserListsHint());
  });
}

TEST(ConfigScreenTest, NothingIsStoredWithoutYes) {
  const std::vector<std::string> cases = {"N", "n", "Yc:\\tools\rQ", "Yc:\\tools\rq"};
  ForEachCase(cases, [](const std::string& keys) {
    Configured run(keys + "x");
    const Bytes before = *run.vm.FileContents(kProgram);
    EXPECT_EQ(RunProgram(run.vm), 0);
    EXPECT_EQ(RowText(run.vm, 1), " Initilization complete.");
    EXPECT_EQ(run.vm.FileContents(kProgram), before);
  });
}

TEST(ConfigScreenTest, KeysWithoutCharacterAnswerByTheirScanCode) {
  // Shift+F6 gives 'Y' at both questions; PgDn gives 'Q'.
  Configured stored("");
  stored.vm.PushExtendedKey(kShiftF6);
  stored.vm.PushKeys("a:\\\r");
  stored.vm.PushExtendedKey(kShiftF6);
  stored.vm.PushKeys("x");
  EXPECT_EQ(RunProgram(stored.vm), 0);
  EXPECT_EQ(StoredDirectory(stored.vm), "A:\\");

  Configured left("");
  left.vm.PushExtendedKey(kShiftF6);
  left.vm.PushKeys("a:\\\r");
  left.vm.PushExtendedKey(kPgDn);
  left.vm.PushKeys("x");
  EXPECT_EQ(RunProgram(left.vm), 0);
  EXPECT_EQ(ProgramSize(left.vm), left.size_before);
}

TEST(ConfigScreenTest, OtherKeysAreIgnoredAtTheQuestions) {
  Configured run(
      "\x1b"
      "\tzY\x1b"
      "d:\\\r"
      "A"
      "Y"
      "x");
  EXPECT_EQ(RunProgram(run.vm), 0);
  EXPECT_EQ(StoredDirectory(run.vm), "D:\\");
}

TEST(ConfigScreenTest, ConfiguredCopyShowsItsDirectoryAndKeepsItsSize) {
  Configured first("Yc:\\lists\rYx");
  ASSERT_EQ(RunProgram(first.vm), 0);
  const std::size_t configured_size = ProgramSize(first.vm);

  VirtualMachine second(WithTail("/i"));
  second.PutFile(kProgram, *first.vm.FileContents(kProgram));
  second.PushKeys("N");  // no closing key: the run stops at "Hit any key"
  EXPECT_THROW(RunProgram(second), VirtualMachineStuck);
  // The closing box was drawn over the panel; the title area is still there.
  EXPECT_EQ(RowText(second, 13).substr(37, 4), "Done");
  EXPECT_EQ(RowText(second, 20).substr(33, 11), "Hit any key");
  EXPECT_EQ(second.AttributeAt(34, 20), 0x9C);

  VirtualMachine third(WithTail("/i"));
  third.PutFile(kProgram, *first.vm.FileContents(kProgram));
  third.PushKeys("Yc:\\other\rYx");
  EXPECT_EQ(RunProgram(third), 0);
  EXPECT_EQ(third.FileContents(kProgram)->size(), configured_size);
  EXPECT_EQ(StoredDirectory(third), "C:\\OTHER\\");
}

TEST(ConfigScreenTest, FirstQuestionScreen) {
  Configured run("");
  EXPECT_THROW(RunProgram(run.vm), VirtualMachineStuck);
  VirtualMachine& vm = run.vm;
  testing::ExpectScreen(vm, testing::LoadPicture(DKL_CONFIG_SCREEN_FIXTURES "/first_question.txt"));
  EXPECT_EQ(RowText(vm, 9).substr(6, 56),
            "Drive & Directory containing DEKLUTR.LST & DEKLUTR.CMT :");
  EXPECT_EQ(vm.AttributeAt(7, 9), 0x5E);
  EXPECT_EQ(RowText(vm, 15).substr(22, 34), "Do you wish to change anything : :");
  EXPECT_EQ(vm.AttributeAt(23, 15), 0x5F);
  EXPECT_EQ(vm.AttributeAt(55, 15), 0x2E);  // the answer cell
  EXPECT_EQ(vm.video().GetCursorPosition().column, 54);
  EXPECT_EQ(vm.video().GetCursorPosition().row, 14);
  // The empty directory field: 39 cells in ValueText from column 20 of row 10.
  EXPECT_EQ(vm.AttributeAt(20, 10), 0x2E);
  EXPECT_EQ(vm.AttributeAt(58, 10), 0x2E);
  EXPECT_EQ(vm.AttributeAt(59, 10), 0x5E);
  // The panel's caption and its shadow two rows below it.
  EXPECT_NE(RowText(vm, 8).find(" Current Information "), std::string::npos);
  EXPECT_EQ(vm.AttributeAt(40, 17), 0x00);
  EXPECT_EQ(vm.AttributeAt(40, 18), 0x00);
  EXPECT_EQ(vm.AttributeAt(40, 19), 0x71);
}

TEST(ConfigScreenTest, ShortWriteIsReportedOnRowFiveAndTheScreenGoesOn) {
  Configured run("Yc:\\tools\rY");
  run.vm.SetFreeSpace('C', 20);
  EXPECT_THROW(RunProgram(run.vm), VirtualMachineStuck);  // at "Hit any key"
  EXPECT_EQ(RowText(run.vm, 5).substr(0, 19), "Error writing data.");
  EXPECT_EQ(run.vm.AttributeAt(1, 5), 0x2E);
  EXPECT_EQ(RowText(run.vm, 13).substr(37, 4), "Done");
}

TEST(ConfigScreenTest, ProgramFileThatCannotBeStoredEndsWith200BelowTheTitle) {
  Configured run("Yc:\\tools\rY");
  run.vm.SetProgramUpdateError(dos_error::kAccessDenied);
  const Bytes before = *run.vm.FileContents(kProgram);
  EXPECT_EQ(RunProgram(run.vm), 200);
  EXPECT_EQ(RowText(run.vm, 5),
            " You must run this option with DEKLUTR.EXE in the current directory.");
  EXPECT_NE(RowText(run.vm, 1).find(" DEKLUTR.EXE "), std::string::npos);  // title area kept
  EXPECT_EQ(run.vm.FileContents(kProgram), before);
}

}  // namespace
}  // namespace dkl
