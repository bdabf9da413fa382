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

TEST(DriveWalkTest, DirectoriesInPreOrderAndArchivesLoggedBeforeTheirCommands) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  for (const char* dir : {"D:\\A", "D:\\A\\A1", "D:\\A\\A2", "D:\\B"}) vm.MakeDirectory(dir);
  // D:\A holds an archive of its own beside its subdirectories: it is cleaned before theirs.
  for (const char* file :
       {"D:\\ROOT.ZIP", "D:\\A\\A.ZIP", "D:\\A\\A1\\X.ZIP", "D:\\A\\A2\\X.ZIP", "D:\\B\\Y.ZIP"}) {
    // The hook below changes no archive, so the sizes before and after are both 5 x 100 = 500
    // bytes in the report.
    vm.PutFile(file, std::string(100, 'z'));
  }
  vm.PutFile("D:\\A\\NOTES.TXT", "not an archive");
  std::vector<std::string> log_at_first_command;
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
    // Of an archive's commands the deleting one holds this text, so the log is sampled once for
    // each archive.
    if (run.tail.find(" -d @") != Bytes::npos) {
      log_at_first_command.push_back(machine.FileContents(kLog).value_or(""));
    }
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  // The root's archive appears here with two backslashes, while its log line has one; paths below
  // the root have one in both.
  EXPECT_EQ(walk.Cleaned(),
            (std::vector<std::string>{"D:\\\\ROOT.ZIP", "D:\\A\\A.ZIP", "D:\\A\\A1\\X.ZIP",
                                      "D:\\A\\A2\\X.ZIP", "D:\\B\\Y.ZIP"}));
  const std::string lines =
      "D:\\ROOT.ZIP\r\nD:\\A\\A.ZIP\r\nD:\\A\\A1\\X.ZIP\r\nD:\\A\\A2\\X.ZIP\r\nD:\\B\\Y.ZIP\r\n";
  EXPECT_EQ(walk.Log(), lines + Report(5, 500, 500));
  // Each archive's line is in the log before its first command runs.
  ASSERT_EQ(log_at_first_command.size(), 5u);
  EXPECT_EQ(log_at_first_command[0], "D:\\ROOT.ZIP\r\n");
  EXPECT_EQ(log_at_first_command[4], lines);
  // Back on the start drive and directory; the walked drive stays in its last directory.
  EXPECT_EQ(vm.files().CurrentDrive(), 2);
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "UTIL");
  EXPECT_EQ(vm.files().CurrentDirectory(3).value, "B");
  // The screen is cleared after the closing key and the cursor is shown again.
  EXPECT_EQ(testing::ScreenLines(vm), std::vector<std::string>{});
  EXPECT_TRUE(vm.adapter().cursor_visible());
}

TEST(DriveWalkTest, WhichDirectoriesAndEntriesAreVisited) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  // A directory whose name has an extension is walked like any other, and so is the alias of a
  // long host name with a dot in it.
  vm.MakeDirectory("D:\\OLD.DIR");
  vm.PutFile("D:\\OLD.DIR\\WALKED.ZIP", "z");
  vm.MakeDirectory("D:\\Windows 3.1");
  vm.PutFile("D:\\Windows 3.1\\WALKED.ZIP", "z");
  // A hidden or system directory is left out with what it holds, whereas the same attributes on an
  // archive, as in SEEN below, do not keep it from being cleaned.
  vm.MakeDirectory("D:\\HIDDEN", attribute::kDirectory | attribute::kHidden);
  vm.PutFile("D:\\HIDDEN\\SKIPPED.ZIP", "z");
  vm.MakeDirectory("D:\\SYSTEM", attribute::kDirectory | attribute::kSystem);
  vm.PutFile("D:\\SYSTEM\\SKIPPED.ZIP", "z");
  vm.MakeDirectory("D:\\SEEN");
  vm.PutFile("D:\\SEEN\\H.ZIP", "z", attribute::kHidden | attribute::kArchive);
  vm.PutFile("D:\\SEEN\\S.ZIP", "z", attribute::kSystem);
  vm.PutFile("D:\\SEEN\\A.ZIP", "z");
  vm.MakeDirectory("D:\\OTHER");
  vm.PutFile("D:\\OTHER\\A.ZIP", "z");  // the same name in another directory
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  // The expected order is that in which the entries were made, not the alphabetical one: SEEN
  // comes before OTHER and H.ZIP before A.ZIP.
  EXPECT_EQ(walk.Cleaned(),
            (std::vector<std::string>{"D:\\OLD.DIR\\WALKED.ZIP", "D:\\WINDOW~1.1\\WALKED.ZIP",
                                      "D:\\SEEN\\H.ZIP", "D:\\SEEN\\S.ZIP", "D:\\SEEN\\A.ZIP",
                                      "D:\\OTHER\\A.ZIP"}));
}

TEST(DriveWalkTest, EntriesThatCannotBeOpenedAreLoggedAsNotProcessedAndTheWalkGoesOn) {
  struct Case {
    std::string name;  // what the entry is
    std::function<void(VirtualMachine&, const Bytes&)> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"read-only archive",
       [](VirtualMachine& vm, const Bytes& path) {
         vm.PutFile(path, "zz", attribute::kReadOnly | attribute::kArchive);
       },
       "read-only"},
      {"directory named like an archive",
       [](VirtualMachine& vm, const Bytes& path) { vm.MakeDirectory(path); }, "is a folder"},
      {"archive another program holds",
       [](VirtualMachine& vm, const Bytes& path) {
         vm.PutFile(path, "zz");
         vm.SetOpenError(path, 32);
       },
       "DOS error 32"},
  };
  ForEachCase(cases, [](const Case& c) {
    Walk walk;
    VirtualMachine& vm = walk.vm();
    vm.MakeDirectory("D:\\GAMES");
    vm.PutFile("D:\\GAMES\\A.ZIP", std::string(100, 'z'));
    c.make(vm, "D:\\GAMES\\LOCKED.ZIP");
    vm.PutFile("D:\\GAMES\\Z.ZIP", std::string(300, 'z'));
    std::string size_field_at_z;
    vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
      if (run.tail.find("PkZip Z.ZIP -d") != Bytes::npos) {
        size_field_at_z = RowText(machine, 13).substr(54, 16);
      }
    });
    vm.PushKeysWhenWaited("x");
    EXPECT_EQ(RunProgram(vm), 40);
    EXPECT_EQ(vm.error_lines(), std::vector<Bytes>{"1 archive not cleaned; its reason is in "
                                                   "D:\\DEKLUTR.FLS"});
    EXPECT_EQ(walk.Cleaned(), (std::vector<std::string>{"D:\\GAMES\\A.ZIP", "D:\\GAMES\\Z.ZIP"}));
    EXPECT_EQ(walk.Log(), "D:\\GAMES\\A.ZIP\r\nD:\\GAMES\\LOCKED.ZIP - not processed: " + c.reason +
                              "\r\nD:\\GAMES\\Z.ZIP\r\n" + Report(2, 400, 400));
    EXPECT_EQ(size_field_at_z, "300             ");
    if (vm.FileContents("D:\\GAMES\\LOCKED.ZIP")) {
      EXPECT_EQ(vm.FileContents("D:\\GAMES\\LOCKED.ZIP"), "zz");
    }
  });
}

TEST(DriveWalkTest, ArchiveWhoseCommandsFailIsLoggedWithTheReason) {
  // How the commands for B.ZIP end (the text each failing one's tail holds, and its end) and
  // what its log line says after the name; A.ZIP and C.ZIP around it are cleaned.
  struct Failing {
    std::string tail_part;
    ChildEnd end;
  };
  const std::vector<TestCase<std::vector<Failing>, std::string>> cases = {
      {{}, ""},  // cleaned, or nothing to clean: the plain line
      {{{" -d @", {3, false}}, {" -z<", {3, false}}, {"Nobadge", {3, false}}},
       " - not cleaned: damaged or not a ZIP archive"},  // each reason once
      {{{" -d @", {2, false}}}, " - not cleaned: list file missing"},
      {{{" -d @", {4, false}}}, " - not cleaned: list file unusable"},
      {{{" -z<", {125, false}}}, " - not cleaned: comment file missing"},
      {{{" -z<", {4, false}}}, " - not cleaned: comment unusable"},
      {{{"Nobadge", {2, false}}}, " - not cleaned: not found"},
      {{{" -d @", {6, false}}}, " - not cleaned: bytes before the first member"},
      {{{" -d @", {7, false}}, {" -z<", {7, false}}, {"Nobadge", {7, false}}},
       " - not cleaned: in use by another program"},
      {{{"Nobadge", {8, false}}}, " - not cleaned: not enough free space"},
      {{{" -z<", {9, false}}}, " - not cleaned: being written by another program"},
      {{{" -d @", {5, false}}, {"Nobadge", {127, false}}},
       " - not cleaned: read or write failure; Nobadge not found"},
      {{{" -d @", {1, false}}}, " - not cleaned: command refused"},
      {{{" -z<", {127, false}}}, " - not cleaned: PkZip not found"},
      {{{" -z<", {0, true}}}, " - not cleaned: PkZip stopped"},
      {{{"Nobadge", {0, false, true}}}, " - not cleaned: Nobadge result unknown"},
      {{{"Nobadge", {42, false}}}, " - not cleaned: Nobadge exit code 42"},
  };
  ForEachCase(cases, [](const auto& c) {
    Walk walk;
    VirtualMachine& vm = walk.vm();
    for (const char* name : {"D:\\A.ZIP", "D:\\B.ZIP", "D:\\C.ZIP"}) vm.PutFile(name, "zz");
    vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
      if (run.tail.find(" B.ZIP") == Bytes::npos) return;
      for (const Failing& failing : c.in) {
        if (run.tail.find(failing.tail_part) != Bytes::npos) machine.SetChildEnd(failing.end);
      }
    });
    vm.PushKeysWhenWaited("x");
    EXPECT_EQ(RunProgram(vm), c.out.empty() ? 0 : 40);
    EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP" + c.out + "\r\nD:\\C.ZIP\r\n" + Report(3, 6, 6));
  });
}

TEST(DriveWalkTest, TheBundledToolsOwnReasonsAreTheArchivesReasons) {
  // Each failing command of B.ZIP: its tail part, its end, and the refusal its tool records
  // (none for a failure of the interpreter, or of a tool that records nothing).
  struct Failing {
    std::string tail_part;
    ChildEnd end;
    std::string refused;
  };
  struct Run {
    std::vector<Failing> failing;
    bool own_tools = true;
  };
  const std::vector<TestCase<Run, std::string>> cases = {
      {{{{" -d @", {3, false}, "split archive, not rewritten"}}},
       " - not cleaned: split archive, not rewritten"},
      {{{{" -d @", {4, false}, "comment holds an end record"}}},
       " - not cleaned: comment holds an end record"},
      // The interpreter's failure records nothing: the refusals after it stay their tools'.
      {{{{" -d @", {4, false}, "comment holds an end record"},
         {" -z<", {125, false}, ""},
         {"Nobadge", {3, false}, "truncated"}}},
       " - not cleaned: comment holds an end record; comment file missing; truncated"},
      // A tool that recorded no reason is read by its exit code.
      {{{{" -d @", {4, false}, ""}}}, " - not cleaned: list file unusable"},
      // Another archiver's record is not the tools': its exit code is all there is.
      {{{{" -d @", {3, false}, "split archive, not rewritten"}}, false},
       " - not cleaned: damaged or not a ZIP archive"},
  };
  ForEachCase(cases, [](const auto& c) {
    VirtualOptions options;
    options.own_tools = c.in.own_tools;
    Walk walk("/a d:", options);
    VirtualMachine& vm = walk.vm();
    for (const char* name : {"D:\\A.ZIP", "D:\\B.ZIP"}) vm.PutFile(name, "zz");
    vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
      if (run.tail.find(" B.ZIP") == Bytes::npos) return;
      for (const Failing& failing : c.in.failing) {
        if (run.tail.find(failing.tail_part) == Bytes::npos) continue;
        machine.SetChildEnd(failing.end);
        if (!failing.refused.empty()) machine.WriteRecordLine("refused\t" + failing.refused);
      }
    });
    vm.PushKeysWhenWaited("x");
    EXPECT_EQ(RunProgram(vm), 40);
    EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP" + c.out + "\r\n" + Report(2, 4, 4));
  });
}

TEST(DriveWalkTest, CommandsWhoseInterpreterCannotStartAreNamedInTheLog) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", "zz");
  // The first child takes the interpreter away: the two after it cannot start.
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun&) {
    machine.SetChildHook(nullptr);
    machine.RemoveEntry(kComspec);
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 40);
  EXPECT_EQ(walk.Log(),
            "D:\\A.ZIP - not cleaned: command interpreter not started\r\n" + Report(1, 2, 2));
}

TEST(DriveWalkTest, ArchiveGoneAfterItsCommandsCountsZeroAfterAndTheWalkGoesOn) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", std::string(1000, 'z'));
  vm.PutFile("D:\\B.ZIP", std::string(50, 'z'));
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find("Nobadge A.ZIP") != Bytes::npos) machine.RemoveEntry("D:\\A.ZIP");
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(), (std::vector<std::string>{"D:\\\\A.ZIP", "D:\\\\B.ZIP"}));
  // Before: 1000 + 50 = 1050. After: 0 for the missing A.ZIP and 50 for B.ZIP. The log line stays
  // plain, as no command failed.
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP\r\n" + Report(2, 1050, 50));
}

// A folder removed after the walk listed it (by its owner, while an archive before it is
// cleaned) is named with its subtree when the walk comes to it, and the walk goes on.
TEST(DriveWalkTest, FoldersGoneWhenTheWalkComesToThemAreLeftOut) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A\\A.ZIP", "z");
  vm.PutFile("D:\\B\\B.ZIP", "z");
  vm.PutFile("D:\\B\\C\\C.ZIP", "z");
  vm.PutFile("D:\\D\\D.ZIP", "z");
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun&) {
    machine.SetChildHook(nullptr);
    machine.RemoveEntry("D:\\B");
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(), (std::vector<std::string>{"D:\\A\\A.ZIP", "D:\\D\\D.ZIP"}));
  EXPECT_EQ(walk.Log(),
            "D:\\A\\A.ZIP\r\nD:\\B - not walked: gone\r\nD:\\B\\C - not walked: gone\r\n"
            "D:\\D\\D.ZIP\r\n" +
                Report(2, 2, 2));
  EXPECT_EQ(vm.error_lines(),
            std::vector<Bytes>{"2 folders left out; their reasons are in D:\\DEKLUTR.FLS"});
}

TEST(DriveWalkTest, TotalsPast4GiBDoNotWrap) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  constexpr int64_t kMiB = int64_t{1} << 20;
  Walk walk;
  VirtualMachine& vm = walk.vm();
  for (const char* name : {"D:\\A.ZIP", "D:\\B.ZIP", "D:\\C.ZIP", "D:\\D.ZIP", "D:\\E.ZIP"}) {
    vm.PutFile(name, "PK");
    vm.SetFileLength(name, kGiB);
  }
  // The archiver takes a megabyte out of each. At each archive the totals fields show the ones
  // before it: at C.ZIP 2 GiB, one byte past what 31 bits hold; at E.ZIP 4 GiB, past 32 bits.
  std::map<std::string, std::string> totals_rows;
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find(" -d @") == Bytes::npos) return;
    // The archive's name begins at offset 9 of the tail and takes 5 characters, as in A.ZIP; a
    // name of another length would need another cut.
    totals_rows[run.tail.substr(9, 5)] = RowText(machine, 18);
    machine.SetFileLength("D:\\" + run.tail.substr(9, 5), kGiB - kMiB);
  });
  EXPECT_THROW(RunProgram(vm), VirtualMachineStuck);  // stopped at the closing prompt
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP\r\nD:\\C.ZIP\r\nD:\\D.ZIP\r\nD:\\E.ZIP\r\n" +
                            Report(5, 5 * kGiB, 5 * (kGiB - kMiB)));
  EXPECT_NE(walk.Log().find("5 files processed totaling 5,368,709,120    Bytes."),
            std::string::npos);
  EXPECT_NE(walk.Log().find("For a savings of         5,242,880        Bytes."), std::string::npos);
  // C.ZIP sees the totals of two archives: 2 x 1,073,741,824 before and 2 x 1,072,693,248 after.
  // E.ZIP sees those of four.
  const std::vector<TestCase<std::string, std::tuple<std::string, std::string>>> rows = {
      {"C.ZIP", {"2,147,483,648      ", "2,145,386,496     "}},
      {"E.ZIP", {"4,294,967,296      ", "4,290,772,992     "}},
  };
  ForEachCase(rows, [&](const auto& c) {
    // The index operator yields an empty row for an archive the hook never met; the size check
    // then ends the case before substr could throw. The last cut ends at 46 + 18 = 64.
    const std::string& row = totals_rows[c.in];
    ASSERT_GE(row.size(), 64u);
    EXPECT_EQ(row.substr(15, 19), std::get<0>(c.out));
    EXPECT_EQ(row.substr(46, 18), std::get<1>(c.out));
  });
}

// Each is named once, in the log and on standard output, and counted in the closing line; they
// alone leave the run a whole one (exit 0).
TEST(DriveWalkTest, DirectoriesThatTheWalkLeavesOutWithTheirSubtreesAreNamed) {
  VirtualOptions room;
  room.dynamic_memory_bytes = 16 * 1024 * 1024;  // the host's: deep paths fill 4,096 bytes
  Walk walk("/a d:", room);
  VirtualMachine& vm = walk.vm();
  // 255 characters of path are walked; one more is left out, and so is all below it. Paths are
  // DOS names (a long name is seen under its short alias), so the path is deep.
  std::string deep;
  for (int level = 0; level < 28; ++level) deep += "\\DDDDDDDD";
  const std::string fits = deep + "\\AB";
  const std::string too_long = deep + "\\ABC";
  ASSERT_EQ(fits.size(), 255u);
  vm.MakeDirectory("D:" + fits);
  vm.PutFile("D:" + fits + "\\IN.ZIP", "z");
  vm.MakeDirectory("D:" + too_long + "\\SUB");
  vm.PutFile("D:" + too_long + "\\OUT.ZIP", "z");
  vm.PutFile("D:" + too_long + "\\SUB\\OUT.ZIP", "z");
  // A filesystem mounted inside the drive is not entered.
  vm.MakeDirectory("D:\\MNT\\USB\\DEEP");
  vm.MarkOtherFileSystem("D:\\MNT\\USB");
  vm.PutFile("D:\\MNT\\USB\\OUT.ZIP", "z");
  vm.PutFile("D:\\MNT\\USB\\DEEP\\OUT.ZIP", "z");
  vm.PutFile("D:\\MNT\\IN.ZIP", "z");
  // Hidden and system folders, and links, which searches never list: to a folder, and named like
  // an archive.
  vm.MakeDirectory("D:\\MNT\\.stash", attribute::kDirectory | attribute::kHidden);
  vm.PutFile("D:\\MNT\\.stash\\OUT.ZIP", "z");
  vm.MakeDirectory("D:\\MNT\\SYS", attribute::kDirectory | attribute::kSystem);
  vm.PutFile("D:\\MNT\\SYS\\OUT.ZIP", "z");
  vm.AddSymbolicLink("D:\\MNT", "elsewhere", true);
  vm.AddSymbolicLink("D:\\MNT", "linked.zip", false);
  vm.AddSymbolicLink("D:\\MNT", "notes.txt", false);
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(),
            (std::vector<std::string>{"D:" + fits + "\\IN.ZIP", "D:\\MNT\\IN.ZIP"}));
  EXPECT_EQ(walk.Log(), "D:" + too_long + " - not walked: path too long\r\n" +
                            "D:\\MNT\\USB - not walked: another file system\r\n" +
                            "D:\\MNT\\STASH~1 - not walked: hidden folder\r\n" +
                            "D:\\MNT\\SYS - not walked: system folder\r\n" +
                            "D:\\MNT\\ELSEWH~1 - not walked: symbolic link\r\n" + "D:" + fits +
                            "\\IN.ZIP\r\nD:\\MNT\\IN.ZIP\r\n" +
                            "D:\\MNT\\LINKED.ZIP - not processed: symbolic link\r\n" +
                            Report(2, 2, 2));
  EXPECT_EQ(
      vm.error_lines(),
      std::vector<Bytes>{"5 folders and 1 archive left out; their reasons are in D:\\DEKLUTR.FLS"});
}

TEST(DriveWalkTest, ArchiveMetAgainBySearchIsCleanedOnce) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  for (const char* name : {"D:\\A.ZIP", "D:\\B.ZIP", "D:\\C.ZIP"}) vm.PutFile(name, "zz");
  // The archiver rewrites each archive as a new entry, behind the search position.
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find(" -d @") == Bytes::npos) return;
    const Bytes path = "D:\\" + run.tail.substr(9, 5);
    const Bytes contents = *machine.FileContents(path);
    machine.RemoveEntry(path);
    // One byte shorter, so a second cleaning would show in the sums: one pass each gives 6 before
    // and 3 after.
    machine.PutFile(path, contents.substr(1));
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(),
            (std::vector<std::string>{"D:\\\\A.ZIP", "D:\\\\B.ZIP", "D:\\\\C.ZIP"}));
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP\r\nD:\\C.ZIP\r\n" + Report(3, 6, 3));
}

TEST(DriveWalkTest, EscAtThePollsAbortsWithTheLogBlock) {
  // Esc typed while the tree is collected acts at the first directory's poll.
  Walk early;
  early.vm().PutFile("D:\\A.ZIP", "z");
  // PushKeys makes a key ready for the next poll, while PushKeysWhenWaited holds it back until the
  // program waits, so x reaches the abort prompt and not a poll.
  early.vm().PushKeys("\x1b");
  early.vm().PushKeysWhenWaited("x");
  // An abort ends the run with exit code 1, whether or not archives were cleaned before it.
  EXPECT_EQ(RunProgram(early.vm()), 1);
  EXPECT_TRUE(early.vm().child_runs().empty());
  EXPECT_EQ(early.Log(), kAbortBlock);
  EXPECT_EQ(testing::ScreenLines(early.vm()),
            std::vector<std::string>{" User aborted processing."});
  EXPECT_EQ(early.vm().files().CurrentDrive(), 2);
  EXPECT_EQ(early.vm().files().CurrentDirectory(2).value, "UTIL");

  // Esc typed while an archive is cleaned stops before the next one.
  Walk later;
  later.vm().PutFile("D:\\A.ZIP", "z");
  later.vm().PutFile("D:\\B.ZIP", "z");
  later.vm().SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    // Typed during A.ZIP's Nobadge command, the Esc waits for the poll before B.ZIP, so A.ZIP is
    // finished and logged.
    if (run.tail.find("Nobadge A.ZIP") != Bytes::npos) machine.PushKeys("\x1b");
  });
  later.vm().PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(later.vm()), 1);
  EXPECT_EQ(later.Cleaned(), std::vector<std::string>{"D:\\\\A.ZIP"});
  EXPECT_EQ(later.Log(), "D:\\A.ZIP\r\n" + kAbortBlock);
}

TEST(DriveWalkTest, AbortScreenKeepsTheTitleAndWaitsForAKey) {
  Walk walk;
  walk.vm().PushKeys("\x1b");
  EXPECT_THROW(RunProgram(walk.vm()), VirtualMachineStuck);
  VirtualMachine& vm = walk.vm();
  // Row text is indexed from 0 and screen columns from 1, so offset 17 here and column 18 in the
  // next check are the same cell.
  EXPECT_EQ(RowText(vm, 23).substr(17, 44), " User aborted process - hit any key to exit ");
  EXPECT_EQ(vm.AttributeAt(18, 23), 0x9C);
  EXPECT_EQ(vm.CharAt(40, 8), 219);  // the panels are covered by the backdrop
  EXPECT_EQ(vm.AttributeAt(40, 8), 0x71);
  EXPECT_NE(RowText(vm, 1).find(" DEKLUTR.EXE "), std::string::npos);
}

TEST(DriveWalkTest, OtherKeysAreConsumedWithoutEffect) {
  Walk walk;
  walk.vm().PutFile("D:\\A.ZIP", "z");
  // The q is ready before the walk begins and is taken by a poll; the x answers the closing
  // prompt, so no key is left over.
  walk.vm().PushKeys("q");
  walk.vm().PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(walk.vm()), 0);
  EXPECT_EQ(walk.Cleaned().size(), 1u);
  EXPECT_EQ(walk.vm().keys_left(), 0u);
}

TEST(DriveWalkTest, DirectoryListFillsTheCappedMemoryExactly) {
  // A folder costs a node of 8 bytes and its name with a length byte, however deep it lies: the
  // root costs 16 bytes and each NNNNNNNN entry 24, so 170 of them fill 4,096 bytes. A NNNNNNN
  // entry costs 16: its name and length byte fit a block of 8, so 255 fit.
  // {{digits of each name, directories}, whether the list fits}
  const std::vector<TestCase<std::tuple<int, int>, bool>> cases = {
      {{8, 170}, true}, {{8, 171}, false}, {{7, 255}, true}, {{7, 256}, false}};
  ForEachCase(cases, [](const auto& c) {
    const auto [digits, directories] = c.in;
    Walk walk;
    VirtualMachine& vm = walk.vm();
    const int first = digits == 8 ? 10000000 : 1000000;
    for (int i = 0; i < directories; ++i) {
      vm.MakeDirectory("D:\\" + std::to_string(first + i));
    }
    vm.PutFile("D:\\" + std::to_string(first) + "\\A.ZIP", "z");
    vm.PushKeysWhenWaited("x");
    const int code = RunProgram(vm);
    if (c.out) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(walk.Cleaned().size(), 1u);
    } else {
      EXPECT_EQ(code, 203);
      EXPECT_TRUE(vm.child_runs().empty());
      EXPECT_TRUE(testing::ScreenContains(vm, "Runtime error 203 at WalkDrive."));
      const std::string held = std::to_string(directories);  // the root and all but one
      EXPECT_EQ(vm.error_lines(),
                std::vector<Bytes>{"deklutr: 1 folder of D: could not be held in the walk's "
                                   "folder list (" +
                                   held + " were); nothing was cleaned"});
    }
  });
}

// However deep a folder lies, it costs the list the same: a tree whose full paths alone would
// pass the cap many times over is held.
TEST(DriveWalkTest, DeepFoldersCostNoMoreThanShallowOnes) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  // 18 folders with 7 levels below each: 144 folders of 24 bytes. Charged by their paths (up to
  // 72 characters) they would take over 7,000 bytes.
  std::string deep;
  for (int level = 0; level < 7; ++level) deep += "\\DDDDDDDD";
  for (int i = 0; i < 18; ++i) vm.MakeDirectory("D:\\" + std::to_string(10000000 + i) + deep);
  vm.PutFile("D:\\10000017" + deep + "\\A.ZIP", "z");
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned().size(), 1u);
}

TEST(DriveWalkTest, TheHostSizedListHoldsThreeThousandDirectories) {
  VirtualOptions options;
  options.dynamic_memory_bytes = 16 * 1024 * 1024;
  Walk walk("/a d:", options);
  VirtualMachine& vm = walk.vm();
  for (int i = 0; i < 100; ++i) {
    const std::string folder = "D:\\GRAPHICS\\EDITORS\\PCX" + std::to_string(1000 + i);
    for (int j = 0; j < 30; ++j) vm.MakeDirectory(folder + "\\" + std::to_string(1990 + j));
  }
  // This is the directory made last (i = 99, j = 29), so it is reached only if the list holds the
  // whole tree.
  vm.PutFile("D:\\GRAPHICS\\EDITORS\\PCX1099\\2019\\LAST.ZIP", "z");
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(),
            std::vector<std::string>{"D:\\GRAPHICS\\EDITORS\\PCX1099\\2019\\LAST.ZIP"});
}

TEST(DriveWalkTest, ASignalEndsTheRunOnceTheArchiveUnderWayIsDone) {
  // The signal comes while the first command of A.ZIP runs: its other two still run.
  const auto signal_at_first_command = [](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find("A.ZIP -d") != Bytes::npos) machine.RequestEnd();
  };
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", "zz");
  vm.PutFile("D:\\B.ZIP", "zz");
  vm.SetChildHook(signal_at_first_command);
  EXPECT_EQ(RunProgram(vm), 255);
  EXPECT_EQ(vm.child_runs().size(), 3U);
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\n\r\n ***** User aborted process *****\r\n\r\n");

  Walk single("/s d:\\A");
  single.vm().PutFile("C:\\UTIL\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
  single.vm().PutFile("C:\\UTIL\\DEKLUTR.CMT", "Clean.\r\n");
  single.vm().PutFile("D:\\A.ZIP", "zz");
  single.vm().SetChildHook(signal_at_first_command);
  EXPECT_EQ(RunProgram(single.vm()), 255);
  EXPECT_EQ(single.vm().child_runs().size(), 3U);
  EXPECT_FALSE(single.vm().Exists(kLog));
}

TEST(DriveWalkTest, ADriveAnotherRunWalksIsLeftAsItWas) {
  VirtualOptions options;
  options.drive_walked_elsewhere = 'D';
  Walk walk("/a d:", options);
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", "z");
  EXPECT_EQ(RunProgram(vm), 41);
  EXPECT_EQ(RowText(vm, 1), " Drive is being walked by another run. Exiting");
  EXPECT_FALSE(vm.Exists(kLog));
  EXPECT_TRUE(vm.child_runs().empty());
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "UTIL");

  // Another drive is walked as ever, and holds itself first.
  options.drive_walked_elsewhere = 'E';
  Walk other("/a d:", options);
  other.vm().PutFile("D:\\A.ZIP", "z");
  other.vm().PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(other.vm()), 0);
  EXPECT_EQ(other.vm().child_runs().size(), 3U);
  const auto& events = other.vm().events();
  EXPECT_LT(std::find(events.begin(), events.end(), "HoldDriveForWalk D"),
            std::find_if(events.begin(), events.end(),
                         [](const std::string& event) { return event.starts_with("Execute"); }));
}

TEST(DriveWalkTest, TheWholeHostIsNotWalkedUnlessMountedByName) {
  VirtualOptions options;
  options.whole_host_drive = 'D';
  Walk walk("/a d:", options);
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", "z");
  // No key is scripted, so the exit message must come without a wait; the refusal also comes
  // before the log is made.
  EXPECT_EQ(RunProgram(vm), 25);
  EXPECT_EQ(RowText(vm, 1), " Could not log to drive. Exiting");
  EXPECT_FALSE(vm.Exists(kLog));
  EXPECT_TRUE(vm.child_runs().empty());
  EXPECT_NE(std::find(vm.events().begin(), vm.events().end(), "RefuseDriveWalk D"),
            vm.events().end());
  EXPECT_EQ(vm.files().CurrentDrive(), 2);
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "UTIL");

  // One archive on that drive is cleaned as ever.
  Walk single("/s d:\\A", options);
  single.vm().PutFile("C:\\UTIL\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
  single.vm().PutFile("C:\\UTIL\\DEKLUTR.CMT", "Clean.\r\n");
  // The command line gives the name without its extension, and A.ZIP is the file found.
  single.vm().PutFile("D:\\A.ZIP", "z");
  EXPECT_EQ(RunProgram(single.vm()), 0);
  EXPECT_EQ(single.vm().child_runs().size(), 3u);
}

TEST(StatusFieldsTest, EachArchiveFeedsTheFieldsBeforeItsCommands) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.MakeDirectory("D:\\GAMES");
  vm.PutFile("D:\\GAMES\\BIG.ZIP", std::string(12345, 'z'));
  std::map<std::string, std::string> seen;
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find(" -d @") == Bytes::npos) return;
    seen["D"] = RowText(machine, 8).substr(6, 68);
    seen["F"] = RowText(machine, 13).substr(30, 12);
    seen["S"] = RowText(machine, 13).substr(54, 16);
    seen["C"] = RowText(machine, 13).substr(12, 7);
    // The archive shrinks only after the fields were read, so the 12,345 seen is the size before
    // cleaning.
    machine.PutFile("D:\\GAMES\\BIG.ZIP", std::string(1000, 'z'));
  });
  EXPECT_THROW(RunProgram(vm), VirtualMachineStuck);
  EXPECT_EQ(seen["D"].substr(0, 9), "D:\\GAMES ");
  EXPECT_EQ(seen["F"], "BIG.ZIP     ");
  EXPECT_EQ(seen["S"], "12,345          ");
  EXPECT_EQ(seen["C"], "1      ");
}

}  // namespace
}  // namespace dkl

namespace dkl {
namespace {

// Never configured: a folder's own list or comment file is used there; a folder without one
// gets the file the start-up check found, by its full path. One gone by an archive's turn runs
// none of its commands.
TEST(DriveWalkTest, UnconfiguredListsComeFromTheFolderElseFromTheCheckedFile) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\GAMES\\A.ZIP", "zz");
  vm.PutFile("D:\\OWN\\DEKLUTR.CMT", "Own.\r\n");
  vm.PutFile("D:\\OWN\\B.ZIP", "zz");
  vm.PutFile("D:\\ZLAST\\C.ZIP", "zz");
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find("Nobadge B.ZIP") != Bytes::npos) machine.RemoveEntry("D:\\DEKLUTR.LST");
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 40);
  std::vector<Bytes> tails;
  for (const ChildRun& run : vm.child_runs()) tails.push_back(run.directory + " " + run.tail);
  EXPECT_EQ(tails, (std::vector<Bytes>{
                       "D:\\GAMES /C PkZip A.ZIP -d @D:\\DEKLUTR.LST >nul",
                       "D:\\GAMES /C PkZip A.ZIP -z<D:\\DEKLUTR.CMT >nul",
                       "D:\\GAMES /C Nobadge A.ZIP >nul",
                       "D:\\OWN /C PkZip B.ZIP -d @D:\\DEKLUTR.LST >nul",
                       "D:\\OWN /C PkZip B.ZIP -z<DEKLUTR.CMT >nul",
                       "D:\\OWN /C Nobadge B.ZIP >nul",
                   }));
  EXPECT_NE(walk.Log().find("D:\\ZLAST\\C.ZIP - not cleaned: list file missing\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace dkl

namespace dkl {
namespace {

// A list folder named for the run serves every archive by its full path; a list gone from it
// by an archive's turn runs none of that archive's commands, as a missing start file does.
TEST(DriveWalkTest, AConfiguredListGoneByAnArchivesTurnRunsNoneOfItsCommands) {
  VirtualOptions options;
  options.environment["DEKLUTR_LISTS"] = "/mnt/c/lists";
  Walk walk("/a d:", options);
  VirtualMachine& vm = walk.vm();
  vm.PutFile("C:\\LISTS\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
  vm.PutFile("C:\\LISTS\\DEKLUTR.CMT", "Lists.\r\n");
  vm.PutFile("D:\\A.ZIP", "zz");
  vm.PutFile("D:\\B.ZIP", "zz");
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find("Nobadge A.ZIP") != Bytes::npos)
      machine.RemoveEntry("C:\\LISTS\\DEKLUTR.LST");
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 40);
  std::vector<Bytes> tails;
  for (const ChildRun& run : vm.child_runs()) tails.push_back(run.tail);
  EXPECT_EQ(tails, (std::vector<Bytes>{
                       "/C PkZip A.ZIP -d @C:\\LISTS\\DEKLUTR.LST >nul",
                       "/C PkZip A.ZIP -z<C:\\LISTS\\DEKLUTR.CMT >nul",
                       "/C Nobadge A.ZIP >nul",
                   }));
  EXPECT_NE(walk.Log().find("D:\\B.ZIP - not cleaned: list file missing\r\n"), std::string::npos);
}

}  // namespace
}  // namespace dkl
