/*
 * Runs the whole program over drive D: on a virtual machine and compares the log's exact bytes,
 * along with exit codes and messages. A test prepares the drive, calls RunProgram, then reads the
 * log back. Together the tests pin an order: the log is made, the list file is looked for, an
 * archive's line is written before its commands, and the report comes last.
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
#include "support/walk_support.h"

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

TEST(ProcessedLogTest, CreatedEmptyThenAppendedRunAfterRun) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  EXPECT_FALSE(vm.Exists(kLog));
  vm.PutFile("D:\\A.ZIP", std::string(1000, 'z'));
  vm.PushKeysWhenWaited("xx");
  EXPECT_EQ(RunProgram(vm), 0);
  const std::string first = "D:\\A.ZIP\r\n" + Report(1, 1000, 1000);
  EXPECT_EQ(walk.Log(), first);

  VirtualMachine again(WithTail("/a d:"));  // a second run on the same drive
  again.PutFile("C:\\UTIL\\DEKLUTR.EXE", *vm.FileContents("C:\\UTIL\\DEKLUTR.EXE"));
  again.AddDrive('D');
  for (const char* name : {"D:\\DEKLUTR.LST", "D:\\DEKLUTR.CMT", "D:\\A.ZIP", kLog}) {
    // The log is copied with the other files, so the second machine starts with the first run's
    // text and any loss of it shows below.
    again.PutFile(name, *vm.FileContents(name));
  }
  again.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(again), 0);
  EXPECT_EQ(again.FileContents(kLog), first + "D:\\A.ZIP\r\n" + Report(1, 1000, 1000));
}

TEST(ProcessedLogTest, EndOfFileMarkInTheTailIsCutAway) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  // The cut falls at the first 0x1A, taking the second one and the junk too. The line end before
  // it stays, so the report starts on its own line, even with no archive counted.
  vm.PutFile(kLog, "old line\r\n\x1a\x1a junk");
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Log(), "old line\r\n" + Report(0, 0, 0));
}

TEST(ProcessedLogTest, PreparationFailures) {
  // A write-protected disk without a log: the log cannot be created.
  Walk protected_disk;
  protected_disk.vm().SetDriveFault('D', DiskFault::kWriteProtected);
  EXPECT_EQ(RunProgram(protected_disk.vm()), 20);
  EXPECT_EQ(RowText(protected_disk.vm(), 1), " Could not create file list. Exiting");
  // Standard error names the host file and the cause.
  EXPECT_EQ(protected_disk.vm().error_lines(),
            std::vector<Bytes>{"deklutr: cannot create /mnt/d/DEKLUTR.FLS: write-protected"});

  // A read-only log passes the preparation; the first archive's line ends the run with 5.
  Walk read_only;
  read_only.vm().PutFile(kLog, "kept\r\n", attribute::kReadOnly);
  read_only.vm().PutFile("D:\\A.ZIP", "z");
  EXPECT_EQ(RunProgram(read_only.vm()), 5);
  // The archive's line is logged before its first command, so a log that refuses the line leaves
  // A.ZIP untouched.
  EXPECT_TRUE(read_only.vm().child_runs().empty());
  EXPECT_EQ(read_only.Log(), "kept\r\n");
  EXPECT_TRUE(testing::ScreenContains(read_only.vm(), "Runtime error 005 at CleanArchive."));
}

TEST(ProcessedLogTest, MissingListFileEndsAfterTheLogWasMade) {
  Walk walk;
  walk.vm().RemoveEntry("D:\\DEKLUTR.LST");
  EXPECT_EQ(RunProgram(walk.vm()), 15);
  EXPECT_EQ(walk.Log(), "");
  EXPECT_EQ(RowText(walk.vm(), 1), " File DEKLUTR.LST not found.  Exiting");
  // Drives count from 0 for A:, so 2 is C:. This early exit must not leave D: current.
  EXPECT_EQ(walk.vm().files().CurrentDrive(), 2);
}

}  // namespace
}  // namespace dkl
