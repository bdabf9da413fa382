/*
 * Checks the totals screen and log text that end a run, and the line that sums up what a walk left
 * undone. The closing line is built from a bare RunContext; most screen checks run the whole
 * program on a virtual machine and then read back its rows and log file. A run that reaches the
 * closing prompt needs a key: with none scripted it ends in VirtualMachineStuck, and the screen
 * stays as it was for checking. The last test calls FinalReport directly, so it first prepares the
 * console, colours, display mode and log handle itself.
 */
#include "report/final_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "control/run_program.h"
#include "program/program.h"
#include "report/closing_line.h"
#include "screen/text_console.h"
#include "state/run_context.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"
#include "support/walk_support.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::ForEachCase;
using testing::kAbortBlock;
using testing::kComspec;
using testing::kLog;
using testing::MachineWith;
using testing::Report;
using testing::RowText;
using testing::TestCase;
using testing::Walk;
using testing::WithTail;

// {archives not cleaned, folders left out, archives left out} and the walk's closing line.
TEST(FinalReportTest, TheClosingLineCountsWhatTheWalkDidNotDo) {
  // "Its reason is" or "their reasons are" follows the sum of all three counts, not the number
  // beside it: {1, 1, 0} gives "1 archive not cleaned; their reasons are". The clause naming the
  // log comes once, after the first part. With all counts zero there is no line.
  const std::vector<TestCase<std::tuple<int, int, int>, std::optional<std::string>>> cases = {
      {{0, 0, 0}, std::nullopt},
      {{1, 0, 0}, "1 archive not cleaned; its reason is in D:\\DEKLUTR.FLS"},
      {{2, 0, 0}, "2 archives not cleaned; their reasons are in D:\\DEKLUTR.FLS"},
      {{0, 1, 0}, "1 folder left out; its reason is in D:\\DEKLUTR.FLS"},
      {{0, 0, 1}, "1 archive left out; its reason is in D:\\DEKLUTR.FLS"},
      {{0, 3, 0}, "3 folders left out; their reasons are in D:\\DEKLUTR.FLS"},
      {{0, 1, 1}, "1 folder and 1 archive left out; their reasons are in D:\\DEKLUTR.FLS"},
      {{1, 1, 0}, "1 archive not cleaned; their reasons are in D:\\DEKLUTR.FLS, 1 folder left out"},
      {{4, 2, 3},
       "4 archives not cleaned; their reasons are in D:\\DEKLUTR.FLS, 2 folders and 3 archives "
       "left out"},
  };
  VirtualMachine vm(VirtualOptions{});
  ExpectCases(cases, [&](int not_cleaned, int folders, int archives) {
    RunContext p(vm);
    p.run.DriveText = "D:";
    p.shortfall = {not_cleaned, folders, archives};
    return WalkClosingLine(p);
  });
}

TEST(FinalReportTest, FailedReportWriteShowsTheReportButNotThePrompt) {
  Walk walk;
  // With no room on D: the log cannot be written, which ends the run with code 101. No key is
  // scripted, so a run that reached the prompt would throw instead of returning.
  walk.vm().SetFreeSpace('D', 0);
  EXPECT_EQ(RunProgram(walk.vm()), 101);
  VirtualMachine& vm = walk.vm();
  EXPECT_NE(RowText(vm, 10).find(" Reporting Screen "), std::string::npos);
  EXPECT_EQ(RowText(vm, 22).find("Finished processing"), std::string::npos);
  EXPECT_EQ(walk.Log(), "");
}

TEST(FinalReportTest, ColumnsFollowTheCountsLength) {
  const std::vector<int> counts = {1, 123};
  ForEachCase(counts, [](int archives) {
    Walk walk;
    VirtualMachine& vm = walk.vm();
    for (int i = 0; i < archives; ++i) vm.PutFile("D:\\A" + std::to_string(i) + ".ZIP", "z");
    EXPECT_THROW(RunProgram(vm), VirtualMachineStuck);  // stopped at the closing prompt
    const int length = static_cast<int>(std::to_string(archives).size());
    // For 1 archive this is column 17, for 123 it is 19. Columns count from 1 and substr from 0,
    // hence the words - 1 below.
    const int words = 10 + length + 6;  // screen column of "files", "After" and "For"
    EXPECT_EQ(RowText(vm, 11).substr(14, length + 7), std::to_string(archives) + " files ");
    EXPECT_EQ(RowText(vm, 12).substr(words - 1, 5), "After");
    EXPECT_EQ(RowText(vm, 13).substr(words - 1, 3), "For");
    // Each archive holds one byte, so the byte totals equal the number of archives. No child
    // changes a file, so the total after is the same and the saving is 0.
    const std::string bytes = std::to_string(archives);
    EXPECT_EQ(RowText(vm, 11).substr(words + 24, bytes.size()), bytes);
    EXPECT_EQ(RowText(vm, 12).substr(words + 24, bytes.size()), bytes);
    EXPECT_EQ(RowText(vm, 13).substr(words + 24, 1), "0");
    EXPECT_EQ(vm.AttributeAt(15, 11), 0x2E);
    EXPECT_EQ(RowText(vm, 22).substr(17, 43), " Finished processing - hit any key to exit ");
  });
}

TEST(FinalReportTest, ArchivesThatGrowGiveANegativeSaving) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", std::string(1000, 'z'));
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    // Other child runs leave the archive alone. This one makes it 1234 bytes longer than its first
    // 1000.
    if (run.tail.find(" -z<") != Bytes::npos) machine.PutFile("D:\\A.ZIP", std::string(2234, 'z'));
  });
  // The key answers the closing prompt, so this run returns 0 instead of getting stuck.
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\n" + Report(1, 1000, 2234));
}

// Counts past 16 bits are shown and logged whole; a count of 7 digits or more moves the lines
// left so they stay inside the box, and one that still does not fit is cut at the frame.
TEST(FinalReportTest, LargeCountsKeepTheBoxWhole) {
  // {archives, screen row 11 from the box's left frame to its right one}
  const std::string bytes = "0                Bytes.";
  // Each row is 61 characters. 50006 starts at column 15 and 1234567 at column 13, two to the
  // left; nine digits touch the frame, and the 19 of INT64_MAX push "Bytes." out. The frame is a
  // separate literal before a digit, as a hex escape would take the digits in.
  const std::vector<TestCase<int64_t, std::string>> cases = {
      {50006, "\xb3    50006 files processed totaling " + bytes + " \xb3"},
      {1234567, "\xb3  1234567 files processed totaling " + bytes + " \xb3"},
      {123456789,
       "\xb3"
       "123456789 files processed totaling " +
           bytes + " \xb3"},
      {INT64_MAX,
       "\xb3"
       "9223372036854775807 files processed totaling 0             \xb3"},
  };
  ExpectCases(cases, [](int64_t archives) {
    VirtualMachine vm;
    vm.AddDrive('D');
    vm.PutFile(kLog, "");
    Program p(vm);
    StartConsole(p);
    ChooseColourTable(p);
    SetDisplayMode(p, p.console.DisplayMode);
    p.run.DriveText = "D:";
    p.log.handle = vm.files().OpenOrCreateFile(kLog).value;  // as PrepareLog leaves it
    // The byte totals stay at 0, which is the 0 in each expected row.
    p.totals.ArchiveCount = archives;
    FinalReport(p);
    for (int row = 12; row <= 13; ++row) {
      EXPECT_EQ(vm.CharAt(10, row), 0xB3) << row;
      EXPECT_EQ(vm.CharAt(70, row), 0xB3) << row;
    }
    EXPECT_EQ(vm.CharAt(10, 14), 0xC0);  // the bottom frame stays where it is
    // The text starts after two leading characters, and 25 is the length of " files processed
    // totaling". The log has the whole count even where the screen row is cut.
    EXPECT_EQ(vm.FileContents(kLog)->substr(2, 25 + std::to_string(archives).size()),
              std::to_string(archives) + " files processed totaling");
    return vm.ScreenRow(11).substr(9, 61);
  });
}

}  // namespace
}  // namespace dkl
