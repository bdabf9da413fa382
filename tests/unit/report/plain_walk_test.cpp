// A drive walk on a machine whose screen nobody sees: lines on standard output instead of the
// status screen, a progress line, the same log, and never a key waited for. No key is scripted
// for a wait in any of these tests, so a wait fails them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/run_program.h"
#include "platform/dos_types.h"
#include "platform/runtime.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::MachineWith;
using testing::ScreenLines;
using testing::WithTail;

constexpr const char* kComspec = "C:\\COMMAND.COM";
constexpr const char* kLog = "D:\\DEKLUTR.FLS";

// Drive D: with the list and comment files in its root; the archiver takes 10 bytes out of
// every archive it is asked to delete from.
struct PlainWalk {
  PlainWalk() {
    VirtualOptions options = WithTail("/a d:");
    options.current_directory = "\\UTIL";
    options.environment["COMSPEC"] = kComspec;
    options.screen_shown = false;
    owned = MachineWith(options);
    vm().PutFile(kComspec, "MZ");
    vm().AddDrive('D');
    vm().PutFile("D:\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
    vm().PutFile("D:\\DEKLUTR.CMT", "Clean.\r\n");
    vm().SetChildHook(Shrink);
  }
  static void Shrink(VirtualMachine& machine, const ChildRun& run) {
    const auto at = run.tail.find(" -d @");
    if (at == Bytes::npos) return;
    const Bytes path = run.directory + "\\" + run.tail.substr(9, at - 9);
    const auto contents = machine.FileContents(path);
    if (contents) machine.PutFile(path, contents->substr(0, contents->size() - 10));
  }
  VirtualMachine& vm() { return *owned; }
  std::string Log() { return vm().FileContents(kLog).value_or("<no log>"); }
  std::unique_ptr<VirtualMachine> owned;
};

const std::vector<std::string> kReportLines = {
    "2 files processed totaling 400             Bytes.",
    "    After DKL processing     380             Bytes.",
    "    For a savings of         20               Bytes.",
};

TEST(PlainWalkTest, OneLinePerArchiveThenTheReportAndNothingDrawnOrWaitedFor) {
  PlainWalk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\ROOT.ZIP", std::string(100, 'z'));
  vm.MakeDirectory("D:\\Games");
  vm.PutHostFile("D:\\Games", "doom shareware.zip", std::string(300, 'z'));
  vm.PutFile("D:\\Games\\LOCKED.ZIP", "zz", attribute::kReadOnly | attribute::kArchive);
  EXPECT_EQ(RunProgram(vm), 40);  // one archive not cleaned

  std::vector<std::string> expected = {
      "D:\\ROOT.ZIP\t/mnt/d/ROOT.ZIP\t100\t90",
      "D:\\GAMES\\DOOMSH~1.ZIP\t/mnt/d/Games/doom shareware.zip\t300\t290",
      "D:\\GAMES\\LOCKED.ZIP\t/mnt/d/Games/LOCKED.ZIP\t-\t-\tnot processed: read-only",
  };
  expected.insert(expected.end(), kReportLines.begin(), kReportLines.end());
  expected.push_back("1 archive not cleaned; its reason is in D:\\DEKLUTR.FLS");
  EXPECT_EQ(vm.output_lines(), expected);
  // The log is the one a walk on the screen writes.
  EXPECT_EQ(walk.Log(),
            "D:\\ROOT.ZIP\r\nD:\\GAMES\\DOOMSH~1.ZIP\r\n"
            "D:\\GAMES\\LOCKED.ZIP - not processed: read-only\r\n\r\n" +
                kReportLines[0] + "\r\n" + kReportLines[1] + "\r\n" + kReportLines[2] + "\r\n\r\n");
  // Nothing is left on the screen for the end of the run to print.
  EXPECT_EQ(ScreenLines(vm), std::vector<std::string>{});
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "UTIL");
}

// What the walk leaves out has the archives' line form with empty size fields; the closing line,
// the last one, counts what was not cleaned and what was left out.
TEST(PlainWalkTest, LeftOutItemsAndUncleanedArchivesAreNamedAndCounted) {
  PlainWalk walk;
  VirtualMachine& vm = walk.vm();
  vm.MakeDirectory("D:\\.cache", attribute::kDirectory | attribute::kHidden);
  vm.PutFile("D:\\.cache\\IN.ZIP", std::string(100, 'z'));
  vm.AddSymbolicLink("D:\\", "Old Backup.ZIP", false);
  vm.PutFile("D:\\A.ZIP", "zz", attribute::kReadOnly | attribute::kArchive);
  EXPECT_EQ(RunProgram(vm), 40);
  const std::vector<std::string> lines = vm.output_lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "D:\\CACHE~1\t/mnt/d/.cache\t\t\tnot walked: hidden folder");
  EXPECT_EQ(lines[1], "D:\\A.ZIP\t/mnt/d/A.ZIP\t-\t-\tnot processed: read-only");
  EXPECT_EQ(lines[2], "D:\\OLDBAC~1.ZIP\t/mnt/d/Old Backup.ZIP\t\t\tnot processed: symbolic link");
  EXPECT_EQ(lines[6],
            "1 archive not cleaned; their reasons are in D:\\DEKLUTR.FLS, 1 folder and 1 archive "
            "left out");
  EXPECT_EQ(walk.Log().substr(0, 77),
            "D:\\CACHE~1 - not walked: hidden folder\r\nD:\\A.ZIP - not processed: read-only\r\n");
}

TEST(PlainWalkTest, TheProgressLineFollowsTheWalkAndIsTakenAwayBeforeTheReport) {
  PlainWalk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", std::string(100, 'z'));
  vm.MakeDirectory("D:\\SUB");
  vm.PutFile("D:\\SUB\\B.ZIP", std::string(300, 'z'));
  std::vector<std::string> progress_at_commands;
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
    PlainWalk::Shrink(machine, run);
    if (run.tail.find("Nobadge") != Bytes::npos) {
      progress_at_commands.push_back(machine.progress().back());
    }
  });
  EXPECT_EQ(RunProgram(vm), 0);
  // While an archive's commands run, it is counted; its saving comes when it is done.
  EXPECT_EQ(progress_at_commands,
            (std::vector<std::string>{"deklutr: 1 archive, 0 bytes saved, D:\\",
                                      "deklutr: 2 archives, 10 bytes saved, D:\\SUB"}));
  ASSERT_FALSE(vm.progress().empty());
  EXPECT_EQ(vm.progress().back(), "");
  EXPECT_EQ(vm.progress()[vm.progress().size() - 2],
            "deklutr: 2 archives, 20 bytes saved, D:\\SUB");
}

TEST(PlainWalkTest, AnAbortEndsTheLinesWithTheAbortLine) {
  // Esc between archives, and a signal while a command runs: the archive under way finishes its
  // commands, and the walk ends after it as after Esc, with exit code 255.
  struct Case {
    std::string name;
    bool by_signal;
    int code;
    std::vector<std::string> lines;
    std::string log_end;
  };
  const std::string abort_block = "\r\n ***** User aborted process *****\r\n\r\n";
  const std::vector<Case> cases = {
      {"Esc", false, 1, {"D:\\A.ZIP\t/mnt/d/A.ZIP\t100\t90"}, "D:\\A.ZIP\r\n" + abort_block},
      {"signal",
       true,
       255,
       {"D:\\A.ZIP\t/mnt/d/A.ZIP\t100\t90", "D:\\B.ZIP\t/mnt/d/B.ZIP\t100\t90"},
       "D:\\A.ZIP\r\nD:\\B.ZIP\r\n" + abort_block},
  };
  ForEachCase(cases, [](const Case& c) {
    PlainWalk walk;
    VirtualMachine& vm = walk.vm();
    vm.PutFile("D:\\A.ZIP", std::string(100, 'z'));
    vm.PutFile("D:\\B.ZIP", std::string(100, 'z'));
    vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
      PlainWalk::Shrink(machine, run);
      if (run.tail.find("Nobadge A.ZIP") != Bytes::npos && !c.by_signal) machine.PushKeys("\x1b");
      if (run.tail.find(" B.ZIP -d") != Bytes::npos && c.by_signal) machine.RequestEnd();
    });
    EXPECT_EQ(RunProgram(vm), c.code);
    // Every archive begun had all three of its commands.
    EXPECT_EQ(vm.child_runs().size(), 3 * c.lines.size());
    std::vector<std::string> expected = c.lines;
    expected.push_back(" ***** User aborted process *****");
    EXPECT_EQ(vm.output_lines(), expected);
    EXPECT_EQ(walk.Log(), c.log_end);
    EXPECT_EQ(vm.progress().back(), "");
  });
}

TEST(PlainWalkTest, ExitMessagesStayOnTheScreenForTheEndOfTheRunToPrint) {
  PlainWalk walk;
  VirtualMachine& vm = walk.vm();
  vm.RemoveEntry("D:\\DEKLUTR.LST");
  EXPECT_EQ(RunProgram(vm), 15);
  EXPECT_EQ(ScreenLines(vm), std::vector<std::string>{" File DEKLUTR.LST not found.  Exiting"});
  EXPECT_TRUE(vm.output_lines().empty());
}

}  // namespace
}  // namespace dkl
