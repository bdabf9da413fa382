/*
 * Runs the whole program on a virtual machine and checks what it leaves behind: exit code, log
 * text, screen rows, child commands, current drive and directory. Walk builds a machine of its own
 * for each run, so no state passes from one test to the next. Files, keys, faults and child hooks
 * have to be in place before RunProgram, which returns only when the program has ended. A child
 * hook looks at the machine, or changes it, in the middle of a walk. Cleaned reads the recorded
 * child commands afterwards, and Report builds the closing log block from plain numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "control/run_program.h"
#include "screen/number_text.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::MachineWith;
using testing::RowText;
using testing::TestCase;
using testing::WithTail;

constexpr const char* kComspec = "C:\\COMMAND.COM";
constexpr const char* kLog = "D:\\DEKLUTR.FLS";

// Drive D: to walk, started from C:\UTIL, the list and comment files in D:'s root (the
// directory current when they are checked).
struct Walk {
  // Takes the options by value and sets the current directory and COMSPEC after applying the tail,
  // so a caller's own values for these two are replaced while its other settings, such as the
  // memory size, stay. Drive D: has to be added before the list and comment files can be put on
  // it.
  explicit Walk(const char* tail = "/a d:", VirtualOptions options = {}) {
    options = WithTail(tail, options);
    options.current_directory = "\\UTIL";
    options.environment["COMSPEC"] = kComspec;
    owned = MachineWith(options);
    owned->PutFile(kComspec, "MZ");
    owned->AddDrive('D');
    owned->PutFile("D:\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
    owned->PutFile("D:\\DEKLUTR.CMT", "Clean.\r\n");
  }
  VirtualMachine& vm() { return *owned; }
  // The fallback text keeps a log that was never made apart from one that exists but is empty,
  // which reads as "".
  std::string Log() { return vm().FileContents(kLog).value_or("<no log>"); }
  // The archive names the archiver was asked to delete from, in order.
  std::vector<std::string> Cleaned() {
    std::vector<std::string> names;
    for (const ChildRun& run : vm().children()) {
      // An archive gets several commands; counting just the one that deletes by list gives one
      // name per archive cleaned.
      if (run.tail.find(" -d @") == Bytes::npos) continue;
      // The name starts at index 9, right behind the "PkZip " that ends the fixed start of the
      // tail, and runs up to " -d @". Its length is therefore the position of " -d @" less 9.
      const std::string name = run.tail.substr(9, run.tail.find(" -d @") - 9);
      // In the root the directory already ends in a backslash, so the joined name has two, as in
      // D:\\ROOT.ZIP; in D:\A it has one. The expected lists in the tests follow this.
      names.push_back(run.directory + "\\" + name);
    }
    return names;
  }
  std::unique_ptr<VirtualMachine> owned;
};

// The report block in the log; grouped numbers are checked on their own elsewhere.
std::string Report(int count, int64_t before, int64_t after) {
  // The grouped text comes padded with spaces to 16 characters: 5,242,880 has 9 characters and
  // gets 7 spaces, to which the report adds one more before "Bytes." That is why the literal texts
  // in the 4 GiB test have such wide gaps.
  auto grouped = [](int64_t value) { return GroupDigits(NumberToText(value)).str(); };
  return "\r\n" + std::to_string(count) + " files processed totaling " + grouped(before) +
         " Bytes.\r\n" + "    After DKL processing     " + grouped(after) + " Bytes.\r\n" +
         "    For a savings of         " + grouped(before - after) + " Bytes.\r\n\r\n";
}

const std::string kAbortBlock = "\r\n ***** User aborted process *****\r\n\r\n";

TEST(DriveWalkTest, DirectoriesInPreOrderAndArchivesLoggedBeforeTheirCommands) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  for (const char* dir : {"D:\\A", "D:\\A\\A1", "D:\\A\\A2", "D:\\B"}) vm.MakeDirectory(dir);
  // D:\A holds an archive of its own beside its subdirectories: it is cleaned before theirs.
  for (const char* file :
       {"D:\\ROOT.ZIP", "D:\\A\\A.ZIP", "D:\\A\\A1\\X.ZIP", "D:\\A\\A2\\X.ZIP", "D:\\B\\Y.ZIP"}) {
    vm.PutFile(file, std::string(100, 'z'));
  }
  vm.PutFile("D:\\A\\NOTES.TXT", "not an archive");
  std::vector<std::string> log_at_first_command;
  // The hook copies the log as it stands when the delete command runs. An archive's line found
  // there must have been written before the command, not after it.
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find(" -d @") != Bytes::npos) {
      log_at_first_command.push_back(machine.FileContents(kLog).value_or(""));
    }
  });
  // Answers the prompt at the end of the run. A test that leaves this out gets VirtualMachineStuck
  // from RunProgram instead of an exit code.
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(),
            (std::vector<std::string>{"D:\\\\ROOT.ZIP", "D:\\A\\A.ZIP", "D:\\A\\A1\\X.ZIP",
                                      "D:\\A\\A2\\X.ZIP", "D:\\B\\Y.ZIP"}));
  const std::string lines =
      "D:\\ROOT.ZIP\r\nD:\\A\\A.ZIP\r\nD:\\A\\A1\\X.ZIP\r\nD:\\A\\A2\\X.ZIP\r\nD:\\B\\Y.ZIP\r\n";
  // Five archives of 100 bytes give 500 before. The child commands change no file here, so 500 is
  // also the size after and the saving is 0. NOTES.TXT is neither listed nor counted.
  EXPECT_EQ(walk.Log(), lines + Report(5, 500, 500));
  // Each archive's line is in the log before its first command runs.
  ASSERT_EQ(log_at_first_command.size(), 5u);
  EXPECT_EQ(log_at_first_command[0], "D:\\ROOT.ZIP\r\n");
  EXPECT_EQ(log_at_first_command[4], lines);
  // Back on the start drive and directory; the walked drive stays in its last directory.
  EXPECT_EQ(vm.CurrentDrive(), 2);
  EXPECT_EQ(vm.CurrentDirectory(2).value, "UTIL");
  EXPECT_EQ(vm.CurrentDirectory(3).value, "B");
  // The screen is cleared after the closing key and the cursor is shown again.
  EXPECT_EQ(testing::ScreenLines(vm), std::vector<std::string>{});
  EXPECT_TRUE(vm.video().cursor_visible());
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
  // The hidden and system attributes keep a directory out of the walk, but not an archive: H.ZIP
  // and S.ZIP in D:\SEEN carry the same attributes and are expected in the cleaned list.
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
  // Directories and archives are expected in the order they were created, not sorted by name:
  // H.ZIP, S.ZIP and A.ZIP within D:\SEEN, and SEEN before OTHER.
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
  // Each entry matches the archive search but fails to open in its own way. Error 32 has no
  // wording of its own in the log, so its line shows the bare number, unlike the two denied cases.
  const std::vector<Case> cases = {
      {"read-only archive",
       [](VirtualMachine& vm, const Bytes& path) {
         vm.PutFile(path, "zz", attribute::kReadOnly | attribute::kArchive);
       },
       "access denied"},
      {"directory named like an archive",
       [](VirtualMachine& vm, const Bytes& path) { vm.MakeDirectory(path); }, "access denied"},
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
    // Holds the size field as it stood when Z.ZIP was handled, to show that the entry skipped just
    // before it left nothing behind in the field.
    std::string size_field_at_z;
    vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
      if (run.tail.find("PkZip Z.ZIP -d") != Bytes::npos) {
        size_field_at_z = RowText(machine, 13).substr(54, 16);
      }
    });
    vm.PushKeysWhenWaited("x");
    EXPECT_EQ(RunProgram(vm), 0);
    EXPECT_EQ(walk.Cleaned(), (std::vector<std::string>{"D:\\GAMES\\A.ZIP", "D:\\GAMES\\Z.ZIP"}));
    // The skipped entry has a log line but no part in the totals: the count is 2 and the bytes are
    // 100 + 300 = 400, without the two bytes that LOCKED.ZIP holds in the file cases.
    EXPECT_EQ(walk.Log(), "D:\\GAMES\\A.ZIP\r\nD:\\GAMES\\LOCKED.ZIP - not processed: " + c.reason +
                              "\r\nD:\\GAMES\\Z.ZIP\r\n" + Report(2, 400, 400));
    EXPECT_EQ(size_field_at_z, "300             ");
    // The directory case has no file contents to compare. In the other two cases the archive must
    // still hold its two bytes.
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
  // The same exit code is worded by the command that gave it: 2 is a missing list file after the
  // delete command, but "not found" after Nobadge. Different reasons for one archive are joined
  // with "; ", and a code without a wording, such as 42, is shown as a number.
  const std::vector<TestCase<std::vector<Failing>, std::string>> cases = {
      {{}, ""},  // cleaned, or nothing to clean: the plain line
      {{{" -d @", {3, false}}, {" -z<", {3, false}}, {"Nobadge", {3, false}}},
       " - not cleaned: damaged or not a ZIP archive"},  // each reason once
      {{{" -d @", {2, false}}}, " - not cleaned: list file missing"},
      {{{" -d @", {4, false}}}, " - not cleaned: list file unusable"},
      {{{" -z<", {125, false}}}, " - not cleaned: comment file missing"},
      {{{" -z<", {4, false}}}, " - not cleaned: comment unusable"},
      {{{"Nobadge", {2, false}}}, " - not cleaned: not found"},
      {{{" -d @", {5, false}}, {"Nobadge", {127, false}}},
       " - not cleaned: read or write failure; Nobadge not found"},
      {{{" -d @", {1, false}}}, " - not cleaned: command refused"},
      {{{" -z<", {127, false}}}, " - not cleaned: PkZip not found"},
      {{{" -z<", {0, true}}}, " - not cleaned: PkZip stopped"},
      {{{"Nobadge", {42, false}}}, " - not cleaned: Nobadge exit code 42"},
  };
  ForEachCase(cases, [](const auto& c) {
    Walk walk;
    VirtualMachine& vm = walk.vm();
    for (const char* name : {"D:\\A.ZIP", "D:\\B.ZIP", "D:\\C.ZIP"}) vm.PutFile(name, "zz");
    vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
      // The leading space ties the match to the archive's name as an argument, so the commands for
      // A.ZIP and C.ZIP keep their normal end.
      if (run.tail.find(" B.ZIP") == Bytes::npos) return;
      for (const Failing& failing : c.in) {
        if (run.tail.find(failing.tail_part) != Bytes::npos) machine.SetChildEnd(failing.end);
      }
    });
    vm.PushKeysWhenWaited("x");
    EXPECT_EQ(RunProgram(vm), 0);
    // A failed archive still counts in the report, unlike one that could not be opened: three
    // archives of 2 bytes make 6 before and 6 after.
    EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP" + c.out + "\r\nD:\\C.ZIP\r\n" + Report(3, 6, 6));
  });
}

TEST(DriveWalkTest, CommandsWhoseInterpreterCannotStartAreNamedInTheLog) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", "zz");
  // The first child takes the interpreter away: the two after it cannot start.
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun&) {
    // The hook takes itself off first, so the interpreter is removed at the first child and at no
    // later one.
    machine.SetChildHook(nullptr);
    machine.RemoveEntry(kComspec);
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  // Two commands fail for the same reason, yet the line names it once. The archive was opened and
  // measured, so it counts with its 2 bytes.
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
  // Before is 1000 + 50 = 1050. A.ZIP no longer exists when it is measured again and adds 0, so
  // after is 50 and the saving is the full 1000.
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP\r\n" + Report(2, 1050, 50));
}

TEST(DriveWalkTest, TotalsPast4GiBDoNotWrap) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  constexpr int64_t kMiB = int64_t{1} << 20;
  Walk walk;
  VirtualMachine& vm = walk.vm();
  for (const char* name : {"D:\\A.ZIP", "D:\\B.ZIP", "D:\\C.ZIP", "D:\\D.ZIP", "D:\\E.ZIP"}) {
    vm.PutFile(name, "PK");
    // Sets the length apart from the contents, so five archives of 1 GiB need no buffer of that
    // size in the test.
    vm.SetFileLength(name, kGiB);
  }
  // The archiver takes a megabyte out of each. At each archive the totals fields show the ones
  // before it: at C.ZIP 2 GiB, one byte past what 31 bits hold; at E.ZIP 4 GiB, past 32 bits.
  std::map<std::string, std::string> totals_rows;
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find(" -d @") == Bytes::npos) return;
    // Read before the length changes below, so the row shows the totals up to the archive before
    // this one. The five characters from index 9 are the whole name, since the names here all have
    // the form A.ZIP.
    totals_rows[run.tail.substr(9, 5)] = RowText(machine, 18);
    machine.SetFileLength("D:\\" + run.tail.substr(9, 5), kGiB - kMiB);
  });
  // No closing key is queued, so the run stops at the prompt with an exception. The log can be
  // checked all the same, because the report is written to it before the prompt appears.
  EXPECT_THROW(RunProgram(vm), VirtualMachineStuck);  // stopped at the closing prompt
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP\r\nD:\\C.ZIP\r\nD:\\D.ZIP\r\nD:\\E.ZIP\r\n" +
                            Report(5, 5 * kGiB, 5 * (kGiB - kMiB)));
  EXPECT_NE(walk.Log().find("5 files processed totaling 5,368,709,120    Bytes."),
            std::string::npos);
  EXPECT_NE(walk.Log().find("For a savings of         5,242,880        Bytes."), std::string::npos);
  // At C.ZIP two archives are done: 2 x 1,073,741,824 = 2,147,483,648 before, and 2 x
  // 1,072,693,248 = 2,145,386,496 after. At E.ZIP four are done, which doubles both numbers.
  const std::vector<TestCase<std::string, std::tuple<std::string, std::string>>> rows = {
      {"C.ZIP", {"2,147,483,648      ", "2,145,386,496     "}},
      {"E.ZIP", {"4,294,967,296      ", "4,290,772,992     "}},
  };
  ForEachCase(rows, [&](const auto& c) {
    const std::string& row = totals_rows[c.in];
    // A name the hook never saw gives an empty row from the map, and taking a part of that at
    // column 46 would throw. The check ends the case with a plain failure first.
    ASSERT_GE(row.size(), 64u);
    EXPECT_EQ(row.substr(15, 19), std::get<0>(c.out));
    EXPECT_EQ(row.substr(46, 18), std::get<1>(c.out));
  });
}

TEST(DriveWalkTest, DirectoriesThatTheWalkLeavesOutWithTheirSubtrees) {
  VirtualOptions room;
  room.dynamic_memory_bytes = 16 * 1024 * 1024;  // the host's: deep paths fill 4,096 bytes
  Walk walk("/a d:", room);
  VirtualMachine& vm = walk.vm();
  // 255 characters of path are walked; one more is left out, and so is all below it. Paths are
  // DOS names (a long name is seen under its short alias), so the path is deep.
  std::string deep;
  // Each level adds a backslash and eight letters, so 28 levels make 28 x 9 = 252 characters.
  // "\AB" brings that to 255 and "\ABC" to 256; the drive letter and colon are not counted.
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
  // Only D:\MNT\USB is marked. Its parent still belongs to the drive, so D:\MNT\IN.ZIP is cleaned,
  // while DEEP is left out with the mount above it.
  vm.MarkOtherFileSystem("D:\\MNT\\USB");
  vm.PutFile("D:\\MNT\\USB\\OUT.ZIP", "z");
  vm.PutFile("D:\\MNT\\USB\\DEEP\\OUT.ZIP", "z");
  vm.PutFile("D:\\MNT\\IN.ZIP", "z");
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(),
            (std::vector<std::string>{"D:" + fits + "\\IN.ZIP", "D:\\MNT\\IN.ZIP"}));
  EXPECT_EQ(walk.Log(), "D:" + fits + "\\IN.ZIP\r\nD:\\MNT\\IN.ZIP\r\n" + Report(2, 2, 2));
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
    // Removing the entry and putting it again places it behind the others, where the running
    // search comes upon it a second time. Without a guard against that, A.ZIP would be cleaned and
    // counted again.
    machine.RemoveEntry(path);
    machine.PutFile(path, contents.substr(1));
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(),
            (std::vector<std::string>{"D:\\\\A.ZIP", "D:\\\\B.ZIP", "D:\\\\C.ZIP"}));
  // Each rewrite drops one of the two bytes, so the totals go from 6 to 3. A second pass over any
  // archive would change the count or the sizes.
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\nD:\\B.ZIP\r\nD:\\C.ZIP\r\n" + Report(3, 6, 3));
}

TEST(DriveWalkTest, EscAtThePollsAbortsWithTheLogBlock) {
  // Esc typed while the tree is collected acts at the first directory's poll.
  Walk early;
  early.vm().PutFile("D:\\A.ZIP", "z");
  // The Esc is there from the start, so a poll finds it, while the "x" comes only when the program
  // waits for a key and so answers the abort prompt.
  early.vm().PushKeys("\x1b");
  early.vm().PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(early.vm()), 1);
  EXPECT_TRUE(early.vm().children().empty());
  // An aborted run writes the abort block in place of the report, and no totals appear.
  EXPECT_EQ(early.Log(), kAbortBlock);
  EXPECT_EQ(testing::ScreenLines(early.vm()),
            std::vector<std::string>{" User aborted processing."});
  EXPECT_EQ(early.vm().CurrentDrive(), 2);
  EXPECT_EQ(early.vm().CurrentDirectory(2).value, "UTIL");

  // Esc typed while an archive is cleaned stops before the next one.
  Walk later;
  later.vm().PutFile("D:\\A.ZIP", "z");
  later.vm().PutFile("D:\\B.ZIP", "z");
  later.vm().SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find("Nobadge A.ZIP") != Bytes::npos) machine.PushKeys("\x1b");
  });
  later.vm().PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(later.vm()), 1);
  EXPECT_EQ(later.Cleaned(), std::vector<std::string>{"D:\\\\A.ZIP"});
  // The line of the archive already cleaned stays in the log, B.ZIP has none, and the abort block
  // follows directly.
  EXPECT_EQ(later.Log(), "D:\\A.ZIP\r\n" + kAbortBlock);
}

TEST(DriveWalkTest, AbortScreenKeepsTheTitleAndWaitsForAKey) {
  Walk walk;
  walk.vm().PushKeys("\x1b");
  // With no key after the Esc the run stops at the abort prompt, which leaves the screen standing
  // for the checks below.
  EXPECT_THROW(RunProgram(walk.vm()), VirtualMachineStuck);
  VirtualMachine& vm = walk.vm();
  // RowText counts characters from 0 and AttributeAt columns from 1, so index 17 here and column
  // 18 in the next check are the same cell.
  EXPECT_EQ(RowText(vm, 23).substr(17, 44), " User aborted process - hit any key to exit ");
  EXPECT_EQ(vm.AttributeAt(18, 23), 0x9C);
  EXPECT_EQ(vm.CharAt(40, 8), 219);  // the panels are covered by the backdrop
  EXPECT_EQ(vm.AttributeAt(40, 8), 0x71);
  EXPECT_NE(RowText(vm, 1).find(" DEKLUTR.EXE "), std::string::npos);
}

TEST(DriveWalkTest, OtherKeysAreConsumedWithoutEffect) {
  Walk walk;
  walk.vm().PutFile("D:\\A.ZIP", "z");
  walk.vm().PushKeys("q");
  walk.vm().PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(walk.vm()), 0);
  EXPECT_EQ(walk.Cleaned().size(), 1u);
  // Both the "q" taken by a poll and the "x" taken by the closing prompt are gone, so no key is
  // left over for whatever runs next.
  EXPECT_EQ(walk.vm().keys_left(), 0u);
}

TEST(DriveWalkTest, DirectoryListFillsTheCappedMemoryExactly) {
  // The root costs 16 bytes and each \NNNNNNNN entry 24, so 170 of them fill 4,096 bytes.
  const std::vector<int> counts = {170, 171};
  ForEachCase(counts, [](int directories) {
    Walk walk;
    VirtualMachine& vm = walk.vm();
    for (int i = 0; i < directories; ++i) {
      // Counting from 10000000 gives every name exactly eight digits, so each entry costs the
      // same: 16 + 170 x 24 = 4,096 bytes fit, and one more entry would need 4,120.
      vm.MakeDirectory("D:\\" + std::to_string(10000000 + i));
    }
    vm.PutFile("D:\\10000000\\A.ZIP", "z");
    vm.PushKeysWhenWaited("x");
    const int code = RunProgram(vm);
    if (directories == 170) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(walk.Cleaned().size(), 1u);
    } else {
      EXPECT_EQ(code, 203);
      // The list is filled before the first archive is touched: D:\10000000 holds one, yet no
      // command has run when the memory gives out.
      EXPECT_TRUE(vm.children().empty());
      EXPECT_TRUE(testing::ScreenContains(vm, "Runtime error 203 at WalkDrive."));
    }
  });
}

TEST(DriveWalkTest, TheHostSizedListHoldsThreeThousandDirectories) {
  VirtualOptions options;
  options.dynamic_memory_bytes = 16 * 1024 * 1024;
  Walk walk("/a d:", options);
  VirtualMachine& vm = walk.vm();
  // Makes 100 folders with 30 subdirectories each, 3,000 in all, besides the folders above them.
  // The one archive lies in the last directory made, so it is found only if the list was kept to
  // its end.
  for (int i = 0; i < 100; ++i) {
    const std::string folder = "D:\\GRAPHICS\\EDITORS\\PCX" + std::to_string(1000 + i);
    for (int j = 0; j < 30; ++j) vm.MakeDirectory(folder + "\\" + std::to_string(1990 + j));
  }
  vm.PutFile("D:\\GRAPHICS\\EDITORS\\PCX1099\\2019\\LAST.ZIP", "z");
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(walk.Cleaned(),
            std::vector<std::string>{"D:\\GRAPHICS\\EDITORS\\PCX1099\\2019\\LAST.ZIP"});
}

TEST(DriveWalkTest, TheWholeHostIsNotWalkedUnlessMountedByName) {
  VirtualOptions options;
  options.whole_host_drive = 'D';
  Walk walk("/a d:", options);
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", "z");
  // The refusal comes before the log is made and ends the run without a prompt, so no key is
  // queued.
  EXPECT_EQ(RunProgram(vm), 25);
  EXPECT_EQ(RowText(vm, 1), " Could not log to drive. Exiting");
  EXPECT_FALSE(vm.Exists(kLog));
  EXPECT_TRUE(vm.children().empty());
  EXPECT_NE(std::find(vm.events().begin(), vm.events().end(), "RefuseDriveWalk D"),
            vm.events().end());
  EXPECT_EQ(vm.CurrentDrive(), 2);
  EXPECT_EQ(vm.CurrentDirectory(2).value, "UTIL");

  // One archive on that drive is cleaned as ever.
  Walk single("/s d:\\A", options);
  single.vm().PutFile("C:\\UTIL\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
  single.vm().PutFile("C:\\UTIL\\DEKLUTR.CMT", "Clean.\r\n");
  single.vm().PutFile("D:\\A.ZIP", "z");
  EXPECT_EQ(RunProgram(single.vm()), 0);
  EXPECT_EQ(single.vm().children().size(), 3u);
}

TEST(ProcessedLogTest, CreatedEmptyThenAppendedRunAfterRun) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  EXPECT_FALSE(vm.Exists(kLog));
  vm.PutFile("D:\\A.ZIP", std::string(1000, 'z'));
  vm.PushKeysWhenWaited("xx");
  EXPECT_EQ(RunProgram(vm), 0);
  const std::string first = "D:\\A.ZIP\r\n" + Report(1, 1000, 1000);
  EXPECT_EQ(walk.Log(), first);

  // A new machine stands for a later start. It gets the program file and the files of D: from the
  // first one, the log among them, so only what was on disk carries over.
  VirtualMachine again(WithTail("/a d:"));  // a second run on the same drive
  again.PutFile("C:\\UTIL\\DEKLUTR.EXE", *vm.FileContents("C:\\UTIL\\DEKLUTR.EXE"));
  again.AddDrive('D');
  for (const char* name : {"D:\\DEKLUTR.LST", "D:\\DEKLUTR.CMT", "D:\\A.ZIP", kLog}) {
    again.PutFile(name, *vm.FileContents(name));
  }
  again.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(again), 0);
  EXPECT_EQ(again.FileContents(kLog), first + "D:\\A.ZIP\r\n" + Report(1, 1000, 1000));
}

TEST(ProcessedLogTest, EndOfFileMarkInTheTailIsCutAway) {
  Walk walk;
  VirtualMachine& vm = walk.vm();
  // The log is cut at the first end-of-file mark, so the second mark and the text behind it go
  // too. The new report then follows the old line directly, with zeros because the drive holds no
  // archive.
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

  // A read-only log passes the preparation; the first archive's line ends the run with 5.
  Walk read_only;
  read_only.vm().PutFile(kLog, "kept\r\n", attribute::kReadOnly);
  read_only.vm().PutFile("D:\\A.ZIP", "z");
  EXPECT_EQ(RunProgram(read_only.vm()), 5);
  // The archive's line is written before its commands, so the failed write ends the run with A.ZIP
  // untouched.
  EXPECT_TRUE(read_only.vm().children().empty());
  EXPECT_EQ(read_only.Log(), "kept\r\n");
  EXPECT_TRUE(testing::ScreenContains(read_only.vm(), "Runtime error 005 at CleanArchive."));
}

TEST(ProcessedLogTest, MissingListFileEndsAfterTheLogWasMade) {
  Walk walk;
  walk.vm().RemoveEntry("D:\\DEKLUTR.LST");
  EXPECT_EQ(RunProgram(walk.vm()), 15);
  // Empty text, not "<no log>": the log was created before the list file was looked for.
  EXPECT_EQ(walk.Log(), "");
  EXPECT_EQ(RowText(walk.vm(), 1), " File DEKLUTR.LST not found.  Exiting");
  EXPECT_EQ(walk.vm().CurrentDrive(), 2);
}

TEST(FinalReportTest, FailedReportWriteShowsTheReportButNotThePrompt) {
  Walk walk;
  // Creating the empty log needs no free space, and there is no archive to log, so the report is
  // the first write that fails.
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
    // The count starts at column 15 and a space follows it, so the words start at 16 + length:
    // column 17 for 1 archive and column 19 for 123.
    const int words = 10 + length + 6;  // screen column of "files", "After" and "For"
    EXPECT_EQ(RowText(vm, 11).substr(14, length + 7), std::to_string(archives) + " files ");
    EXPECT_EQ(RowText(vm, 12).substr(words - 1, 5), "After");
    EXPECT_EQ(RowText(vm, 13).substr(words - 1, 3), "For");
    // Each archive is one byte long and no command changes it, so the byte totals before and after
    // have the same digits as the count, and the saving is 0.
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
    if (run.tail.find(" -z<") != Bytes::npos) machine.PutFile("D:\\A.ZIP", std::string(2234, 'z'));
  });
  vm.PushKeysWhenWaited("x");
  EXPECT_EQ(RunProgram(vm), 0);
  // The comment command leaves the archive larger, so the saving is 1000 - 2234 = -1234, and
  // Report formats it by the same path as a positive one.
  EXPECT_EQ(walk.Log(), "D:\\A.ZIP\r\n" + Report(1, 1000, 2234));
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
    // The file shrinks only after the fields are copied, so the 12,345 checked below is the size
    // taken before any command ran.
    machine.PutFile("D:\\GAMES\\BIG.ZIP", std::string(1000, 'z'));
  });
  // The rows were copied during the run, so it does not matter that the run stops at the closing
  // prompt and the report covers the panels.
  EXPECT_THROW(RunProgram(vm), VirtualMachineStuck);
  EXPECT_EQ(seen["D"].substr(0, 9), "D:\\GAMES ");
  EXPECT_EQ(seen["F"], "BIG.ZIP     ");
  EXPECT_EQ(seen["S"], "12,345          ");
  EXPECT_EQ(seen["C"], "1      ");
}

}  // namespace
}  // namespace dkl
