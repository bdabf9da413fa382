/*
 * Checks the closing report on the screen and in the log after a full run of the program on a
 * virtual drive. Archive contents set the byte totals, and the cases vary the free space, the
 * number of archives and their growth.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "control/run_program.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"
#include "walk_support.h"

namespace dkl {
namespace {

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

TEST(FinalReportTest, FailedReportWriteShowsTheReportButNotThePrompt) {
  Walk walk;
  walk.vm().SetFreeSpace('D', 0);
  // No key is scripted, so a prompt would throw instead of returning 101: the run must end by
  // itself once the report is shown.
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
    // With 123 archives the length is 3 and words is 19; with 1 archive they are 1 and 17. The
    // later rows are indented to stay under the word "files".
    const int words = 10 + length + 6;  // screen column of "files", "After" and "For"
    EXPECT_EQ(RowText(vm, 11).substr(14, length + 7), std::to_string(archives) + " files ");
    EXPECT_EQ(RowText(vm, 12).substr(words - 1, 5), "After");
    EXPECT_EQ(RowText(vm, 13).substr(words - 1, 3), "For");
    // Each archive holds one byte, so the same text is the count and the byte total.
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
    // The archive grows from 1000 to 2234 bytes, which makes the saving 1000 - 2234 = -1234.
    if (run.tail.find(" -z<") != Bytes::npos) machine.PutFile("D:\\A.ZIP", std::string(2234, 'z'));
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\n" + Report(1, 1000, 2234));
}

}  // namespace
}  // namespace dkl
