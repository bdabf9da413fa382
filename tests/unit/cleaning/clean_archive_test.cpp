/*
 * Runs the whole program on a fresh virtual machine, nearly always with /s and one archive name,
 * and checks the command tails, the screen rows, the standard-error lines and the exit code.
 * SingleArchive builds the options, MachineWith makes the machine from them, PrepareDisk lays out
 * its files, and RunProgram does the rest. The commands are recorded as child runs and do no work
 * of their own: an archive changes only when a child hook changes it, so a hook has to be set
 * before RunProgram. Tails and ScreenLines then read back what the run left on the machine.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "config/config_record.h"
#include "control/run_program.h"
#include "program/program.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::ScreenLines;
using testing::TestCase;

// Both the COMSPEC value that SingleArchive sets and the file that PrepareDisk creates, so by
// default the interpreter the program looks for exists.
constexpr const char* kComspec = "C:\\COMMAND.COM";

// A machine in C:\WORK with the interpreter, the list and comment files, and an archive.
VirtualOptions SingleArchive(std::string name, bool with_comspec = true) {
  VirtualOptions options;
  // The name goes into the tail as it stands, so "X" gives "/s X". A name holding a blank has to
  // be passed through argument_words instead.
  options.command_tail = "/s " + name;
  options.current_directory = "\\WORK";
  if (with_comspec) options.environment["COMSPEC"] = kComspec;
  return options;
}

// Takes the archive's full path. An empty path puts no archive on the disk and ignores the size,
// for tests that place a special one themselves or want none. The list and comment files go into
// C:\WORK, the directory current at the start, which is why the expected commands name them
// without a folder.
void PrepareDisk(VirtualMachine& vm, const Bytes& archive, std::size_t size) {
  vm.PutFile(kComspec, "MZ");
  vm.MakeDirectory("C:\\WORK");
  vm.PutFile("C:\\WORK\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
  vm.PutFile("C:\\WORK\\DEKLUTR.CMT", "Clean.\r\n");
  if (!archive.empty()) vm.PutFile(archive, std::string(size, 'z'));
}

// Makes the archive `size` bytes long when the archiver deletes from it.
void ResizeOnDelete(VirtualMachine& vm, const Bytes& archive, std::size_t size) {
  // Path and size are captured as copies: the hook is called during RunProgram, long after the
  // references passed to this function may have ended.
  vm.SetChildHook([archive, size](VirtualMachine& machine, const ChildRun& run) {
    // Only the first of the three commands holds " -d @", so the archive is resized once, after
    // its first measurement and before its second.
    if (run.tail.find(" -d @") != Bytes::npos) machine.PutFile(archive, std::string(size, 'z'));
  });
}

// The tails in the order the commands ran, so comparing them with a list checks number, order and
// text at once.
std::vector<Bytes> Tails(const VirtualMachine& vm) {
  std::vector<Bytes> tails;
  for (const ChildRun& run : vm.child_runs()) tails.push_back(run.tail);
  return tails;
}

// A name without a dot gets ".ZIP" and one with a dot is left alone, its case included. From
// C:\WORK, "..\X" therefore means the file C:\X, without an extension.
TEST(CleanArchiveTest, CommandsAndNamesForEachKindOfName) {
  // The argument and {where the archive lies, the name in the commands}.
  const std::vector<TestCase<std::string, std::tuple<std::string, std::string>>> cases = {
      {"X", {"C:\\WORK\\X.ZIP", "X.ZIP"}},
      {"x.zip", {"C:\\WORK\\x.zip", "x.zip"}},
      {"..\\X", {"C:\\X", "..\\X"}},  // the dot of the directory part counts
      {"D:\\ARC\\Y", {"D:\\ARC\\Y.ZIP", "D:\\ARC\\Y.ZIP"}},
  };
  ForEachCase(cases, [](const auto& c) {
    const auto& [archive, name] = c.out;
    auto owned = testing::MachineWith(SingleArchive(c.in));
    VirtualMachine& vm = *owned;
    vm.AddDrive('D');
    vm.MakeDirectory("D:\\ARC");
    PrepareDisk(vm, archive, 10);
    EXPECT_EQ(RunProgram(vm), 0);
    EXPECT_EQ(Tails(vm), (std::vector<Bytes>{"/C PkZip " + name + " -d @DEKLUTR.LST >nul",
                                             "/C PkZip " + name + " -z<DEKLUTR.CMT >nul",
                                             "/C Nobadge " + name + " >nul"}));
    // The commands start in C:\WORK even when the archive lies on D:, otherwise the bare
    // DEKLUTR.LST and DEKLUTR.CMT in them would not be found.
    for (const ChildRun& run : vm.child_runs()) {
      EXPECT_EQ(run.program, kComspec);
      EXPECT_EQ(run.directory, "C:\\WORK");
    }
    EXPECT_EQ(ScreenLines(vm)[0], "Before DKL - > 10               Bytes.");
  });
}

TEST(CleanArchiveTest, ReportLinesWithTheirSpacing) {
  auto owned = testing::MachineWith(SingleArchive("BIG"));
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\BIG.ZIP", 123456);
  ResizeOnDelete(vm, "C:\\WORK\\BIG.ZIP", 1000);
  EXPECT_EQ(RunProgram(vm), 0);
  // The spacing is compared blank by blank. A six-digit number such as 123,456 is 7 characters and
  // 9 blanks, 16 in all, while 1,000 is 5 and 12, 17 in all; "Bytes." thus stands one column
  // further left in the first and third rows.
  EXPECT_EQ(ScreenLines(vm), (std::vector<std::string>{
                                 "Before DKL - > 123,456         Bytes.",
                                 "After DKL  - > 1,000            Bytes.",
                                 " Saving    - > 122,456         Bytes.",
                             }));
  // Drive 2 is C:, counting from A: as 0. The directory comes back without drive letter or leading
  // backslash.
  EXPECT_EQ(vm.files().CurrentDirectory(2).value, "WORK");
}

TEST(CleanArchiveTest, SizesPast2GiBAreShownWhole) {
  auto owned = testing::MachineWith(SingleArchive("BIG"));
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\BIG.ZIP", 2);
  // Sets 3 * 2^30 = 3,221,225,472 as the length without building a string of that size. It lies
  // above 2,147,483,647, the most a signed 32-bit number holds, and the uint64_t keeps the shift
  // itself from overflowing an int.
  vm.SetFileLength("C:\\WORK\\BIG.ZIP", uint64_t{3} << 30);
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find(" -d @") != Bytes::npos) machine.SetFileLength("C:\\WORK\\BIG.ZIP", 2);
  });
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(ScreenLines(vm), (std::vector<std::string>{
                                 "Before DKL - > 3,221,225,472    Bytes.",
                                 "After DKL  - > 2                Bytes.",
                                 " Saving    - > 3,221,225,470    Bytes.",
                             }));
}

TEST(CleanArchiveTest, GrowingArchiveGivesANegativeSaving) {
  auto owned = testing::MachineWith(SingleArchive("A"));
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\A.ZIP", 1000);
  ResizeOnDelete(vm, "C:\\WORK\\A.ZIP", 2234);
  EXPECT_EQ(RunProgram(vm), 0);
  // 1,000 - 2,234 = -1,234: the sign takes a place of the field, so 6 characters and 11 blanks
  // follow the arrow.
  EXPECT_EQ(ScreenLines(vm)[2], " Saving    - > -1,234           Bytes.");
}

// The archive is still measured twice and the report printed, with 5,000 - 5,000 = 0 saved, and
// the run counts as a success.
TEST(CleanArchiveTest, WithoutComspecNothingRunsAndNothingIsSaved) {
  auto owned = testing::MachineWith(SingleArchive("A", false));
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\A.ZIP", 5000);
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(ScreenLines(vm), (std::vector<std::string>{
                                 "Before DKL - > 5,000            Bytes.",
                                 "After DKL  - > 5,000            Bytes.",
                                 " Saving    - > 0                Bytes.",
                             }));
}

TEST(CleanArchiveTest, InterpreterThatCannotStartEndsTheRunBeforeAnythingIsMeasured) {
  // The mode and the screen left; COMSPEC names C:\COMMAND.COM, which is not there.
  const std::vector<TestCase<std::string, std::vector<std::string>>> cases = {
      {"/s A", {" Command interpreter C:\\COMMAND.COM cannot be started.  Exiting"}},
      {"/a c:", {" Command interpreter C:\\COMMAND.COM cannot be started.  Exiting"}},
  };
  ForEachCase(cases, [](const auto& c) {
    VirtualOptions options = SingleArchive("A");
    options.command_tail = c.in;
    auto owned = testing::MachineWith(options);
    VirtualMachine& vm = *owned;
    PrepareDisk(vm, "C:\\WORK\\A.ZIP", 10);
    // Has to come after PrepareDisk, which creates the interpreter.
    vm.RemoveEntry(kComspec);
    // The /a c: row looks for its list and comment files in the root of the drive, the /s row in
    // C:\WORK. With both places filled, the interpreter is the only thing missing.
    vm.PutFile("C:\\DEKLUTR.LST", "X\r\n");
    vm.PutFile("C:\\DEKLUTR.CMT", "X\r\n");
    EXPECT_EQ(RunProgram(vm), 30);
    // The message is the only row on the screen, which shows that no "Before DKL" line came first.
    EXPECT_EQ(ScreenLines(vm), c.out);
    EXPECT_TRUE(vm.child_runs().empty());
    EXPECT_EQ(vm.FileContents("C:\\DEKLUTR.FLS").value_or(""), "");  // nothing logged
  });
}

TEST(CleanArchiveTest, EmptyComspecRunsNothingWithoutAWord) {
  VirtualOptions options = SingleArchive("A");
  options.environment["COMSPEC"] = "";
  auto owned = testing::MachineWith(options);
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\A.ZIP", 10);
  EXPECT_EQ(RunProgram(vm), 0);
  // No command, no error line and exit code 0, unlike an interpreter that is named but absent,
  // which ends the run with 30.
  EXPECT_TRUE(vm.child_runs().empty());
  EXPECT_TRUE(vm.error_lines().empty());
  EXPECT_EQ(ScreenLines(vm)[2], " Saving    - > 0                Bytes.");
}

TEST(CleanArchiveTest, OneArchiveNotCleanedSaysWhyOnStandardError) {
  auto owned = testing::MachineWith(SingleArchive("A"));
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\A.ZIP", 10);
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    // The delete command and Nobadge both end with exit code 3, the comment command normally. Two
    // failures with the same meaning still give the reason once in the line below.
    if (run.tail.find(" -z<") == Bytes::npos) machine.SetChildEnd({3, false});
  });
  EXPECT_EQ(RunProgram(vm), 40);          // the run reached its end without cleaning its archive
  EXPECT_EQ(ScreenLines(vm).size(), 3u);  // the three report lines as ever
  EXPECT_EQ(vm.error_lines(),
            std::vector<Bytes>{"deklutr: A.ZIP - not cleaned: damaged or not a ZIP archive"});
}

TEST(CleanArchiveTest, ArchiveThatCannotBeOpenedEndsWith103BeforeAnyCommand) {
  struct Case {
    std::string name;
    uint8_t attributes;  // 0: no such archive
  };
  const std::vector<Case> cases = {{"GONE", 0},
                                   {"LOCKED", attribute::kReadOnly | attribute::kArchive},
                                   {"FOLDER", attribute::kDirectory}};
  ForEachCase(cases, [](const Case& c) {
    auto owned = testing::MachineWith(SingleArchive(c.name));
    VirtualMachine& vm = *owned;
    // No archive yet: each case puts its own kind of entry at the path, or nothing for GONE.
    PrepareDisk(vm, "", 0);
    const Bytes path = "C:\\WORK\\" + c.name + ".ZIP";
    if (c.attributes == attribute::kDirectory) vm.MakeDirectory(path);
    if (c.attributes != 0 && c.attributes != attribute::kDirectory)
      vm.PutFile(path, "PK", c.attributes);
    EXPECT_EQ(RunProgram(vm), 103);
    // The error stands alone on the screen: opening fails before the size could be reported.
    EXPECT_EQ(ScreenLines(vm), std::vector<std::string>{"Runtime error 103 at CleanArchive."});
    EXPECT_TRUE(vm.child_runs().empty());
    // DOS has no host path to name.
    const std::string reason = c.attributes == 0                       ? "not found"
                               : c.attributes == attribute::kDirectory ? "is a folder"
                                                                       : "read-only";
    EXPECT_EQ(vm.error_lines(),
              std::vector<Bytes>{"deklutr: " + c.name + ".ZIP - not processed: " + reason});
    // A refused read-only archive must keep its contents.
    if (c.attributes == (attribute::kReadOnly | attribute::kArchive)) {
      EXPECT_EQ(vm.FileContents(path), "PK");
    }
  });
}

TEST(CleanArchiveTest, ArchiveRemovedByTheCommandsEndsWith103AfterTheBeforeLine) {
  auto owned = testing::MachineWith(SingleArchive("A"));
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\A.ZIP", 1000);
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    // Nobadge is the last of the three commands, so all three have run when the second measurement
    // finds no file. With one archive this ends the run; a drive walk counts such an archive as 0
    // bytes and goes on.
    if (run.tail.find("Nobadge") != Bytes::npos) machine.RemoveEntry("C:\\WORK\\A.ZIP");
  });
  EXPECT_EQ(RunProgram(vm), 103);
  EXPECT_EQ(ScreenLines(vm), (std::vector<std::string>{"Before DKL - > 1,000            Bytes.",
                                                       "Runtime error 103 at CleanArchive."}));
  EXPECT_EQ(vm.child_runs().size(), 3u);
}

TEST(CleanArchiveTest, InterpreterIsLookedUpForEveryCommandAndItsPathCutAt79) {
  // 3 + 70 = 73 characters, so a cut at 79 leaves 6 of the file name's part and the path ends in
  // "\COMMA".
  const std::string folder = "C:\\" + std::string(70, 'D');
  VirtualOptions options = SingleArchive("A");
  options.environment["COMSPEC"] = folder + "\\COMMAND.COM";  // 82 characters
  auto owned = testing::MachineWith(options);
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\A.ZIP", 10);
  // What the cut path names is the interpreter, for the check before the run as for the runs.
  vm.PutFile((folder + "\\COMMAND.COM").substr(0, 79), "MZ");
  EXPECT_EQ(RunProgram(vm), 0);
  // Stops the test here if commands are missing; the loop below would pass on an empty list.
  ASSERT_EQ(vm.child_runs().size(), 3u);
  for (const ChildRun& run : vm.child_runs()) {
    EXPECT_EQ(run.program, (folder + "\\COMMAND.COM").substr(0, 79));
  }
}

TEST(CleanArchiveTest, CommandTooLongForACommandTailIsNotRun) {
  // The archiver's tails are 30 and 29 characters longer than the name, the companion's 16: at
  // each length one of them holds exactly the 126 characters of a command tail (and runs) or
  // one more (and does not). The name's length and the commands that run, by their tools' words.
  const std::vector<TestCase<std::size_t, std::vector<std::string>>> cases = {
      {96, {"-d", "-z", "Nobadge"}},  // -d: 126
      {97, {"-z", "Nobadge"}},        // -d: 127, -z: 126
      {98, {"Nobadge"}},              // -z: 127
      {100, {"Nobadge"}},
      {110, {"Nobadge"}},  // Nobadge: 126
      {111, {}},           // Nobadge: 127
  };
  ForEachCase(cases, [](const auto& c) {
    // "C:\WORK\" is 8 characters and "\A.ZIP" 6, so the filler is the wanted length less 14: 82
    // for a name of 96. A length below 14 would wrap round, being unsigned.
    const std::string folder = "C:\\WORK\\" + std::string(c.in - 14, 'F');
    const std::string name = folder + "\\A.ZIP";
    ASSERT_EQ(name.size(), c.in);
    auto owned = testing::MachineWith(SingleArchive(name));
    VirtualMachine& vm = *owned;
    PrepareDisk(vm, name, 10);
    EXPECT_EQ(RunProgram(vm), c.out.size() == 3 ? 0 : 40);  // a command not run is a failure
    const std::map<std::string, Bytes> tails = {
        {"-d", "/C PkZip " + name + " -d @DEKLUTR.LST >nul"},
        {"-z", "/C PkZip " + name + " -z<DEKLUTR.CMT >nul"},
        {"Nobadge", "/C Nobadge " + name + " >nul"},
    };
    std::vector<Bytes> expected;
    // Follows the order of the row, so a row must list its words in the order the commands run.
    for (const std::string& command : c.out) expected.push_back(tails.at(command));
    EXPECT_EQ(Tails(vm), expected);
  });
}

TEST(CleanArchiveTest, ListDirectoryACommandLineCannotCarryRunsNoCommandThatNamesIt) {
  // The configured directory is in both the list and the comment path; the companion's command
  // names neither. A blank would split the path, "<" and ">" would redirect, ";" ends a word.
  const std::vector<TestCase<std::string, bool>> cases = {
      {"C:\\LISTS\\", true}, {"C:\\MY LISTS\\", false}, {"C:\\A<B\\", false},
      {"C:\\A>B\\", false},  {"C:\\A;B\\", false},
  };
  ForEachCase(cases, [](const auto& c) {
    auto owned = testing::MachineWith(SingleArchive("X"));
    VirtualMachine& vm = *owned;
    PrepareDisk(vm, "C:\\WORK\\X.ZIP", 10);
    // The copies in C:\WORK stay as well; the full paths expected below show that the configured
    // directory is preferred to them.
    vm.PutFile(c.in + "DEKLUTR.LST", "FILE_ID.DIZ\r\n");
    vm.PutFile(c.in + "DEKLUTR.CMT", "Clean.\r\n");
    {
      // The block ends this Program's life before RunProgram starts on the same machine. The
      // directory is stored with its closing backslash, since the file names are joined straight
      // to it.
      Program configure(vm);
      configure.run.ConfigDirectory = c.in;
      WriteConfigRecord(configure);
    }
    EXPECT_EQ(RunProgram(vm), c.out ? 0 : 40);
    std::vector<Bytes> expected;
    if (c.out) {
      expected.push_back("/C PkZip X.ZIP -d @" + c.in + "DEKLUTR.LST >nul");
      expected.push_back("/C PkZip X.ZIP -z<" + c.in + "DEKLUTR.CMT >nul");
    }
    // Expected in each row. When the other two commands are held back, this one still runs, but
    // the exit code is 40.
    expected.push_back("/C Nobadge X.ZIP >nul");
    EXPECT_EQ(Tails(vm), expected);
  });
}

TEST(CleanArchiveTest, HostNameACommandCannotCarryGoesByItsDosName) {
  // {the name as typed (code page 437), the archive's host name in C:\WORK (UTF-8)} and the name
  // the commands carry: "A<B.ZIP" would feed B.ZIP to the archiver, so it never stands in one.
  const std::vector<TestCase<std::tuple<Bytes, std::string>, Bytes>> cases = {
      {{"A<B.ZIP", "A<B.ZIP"}, "A_B~1.ZIP"},
      {{"A;B.ZIP", "A;B.ZIP"}, "A_B~1.ZIP"},
      {{"A+B.ZIP", "A+B.ZIP"}, "A_B~1.ZIP"},
      {{"Star Quest v1.7.zip", "Star Quest v1.7.zip"}, "STARQU~1.ZIP"},
      {{"caf\x82 cr\x8Ame.zip", "caf\u00e9 cr\u00e8me.zip"},
       "CAF\x82"
       "CR~1.ZIP"},
      {{"..\\WORK\\A|B.ZIP", "A|B.ZIP"}, "C:\\WORK\\A_B~1.ZIP"},  // a path: the whole DOS path
  };
  ForEachCase(cases, [](const auto& c) {
    const auto& [typed, host_name] = c.in;
    VirtualOptions options = SingleArchive("");
    // Passing the name as a word of its own keeps "Star Quest v1.7.zip" in one piece, where a
    // blank in a command tail would split it.
    options.argument_words = std::vector<Bytes>{"/s", typed};
    auto owned = testing::MachineWith(options);
    VirtualMachine& vm = *owned;
    PrepareDisk(vm, "", 0);
    // Stored under its host name; the machine derives the short name. "Star Quest v1.7.zip" loses
    // its blanks and is cut to six characters before "~1", giving STARQU~1.ZIP, while "<", ";",
    // "+" and "|" each become "_".
    vm.PutHostFile("C:\\WORK", host_name, std::string(10, 'z'));
    EXPECT_EQ(RunProgram(vm), 0);
    EXPECT_EQ(Tails(vm), (std::vector<Bytes>{"/C PkZip " + c.out + " -d @DEKLUTR.LST >nul",
                                             "/C PkZip " + c.out + " -z<DEKLUTR.CMT >nul",
                                             "/C Nobadge " + c.out + " >nul"}));
    EXPECT_EQ(ScreenLines(vm)[0], "Before DKL - > 10               Bytes.");
  });
}

TEST(CleanArchiveTest, ChildrenRunBetweenTheTwoVectorExchanges) {
  auto owned = testing::MachineWith(SingleArchive("A"));
  VirtualMachine& vm = *owned;
  PrepareDisk(vm, "C:\\WORK\\A.ZIP", 10);
  // Read before the run, as the value the children have to find. Vector 21 hex is the entry to the
  // DOS services.
  const uint32_t original_21 = vm.GetVectorValue(0x21);
  uint32_t seen_during_child = 0;
  // Capturing by reference is sound because RunProgram returns before these locals end.
  vm.SetChildHook([&](VirtualMachine& machine, const ChildRun&) {
    seen_during_child = machine.GetVectorValue(0x21);
  });
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(seen_during_child, original_21);
  EXPECT_NE(vm.GetVectorValue(0x21), original_21);  // the runtime's own again
  // Every exchange comes before the first child or after the last.
  std::size_t first_child = 0, last_child = 0, last_exchange_before = 0, first_exchange_after = 0;
  const auto& events = vm.events();
  // Finds the positions of the first and last child. 0 stands for "not found yet", which relies on
  // no child being the very first event.
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].rfind("Execute", 0) == 0) {
      if (first_child == 0) first_child = i;
      last_child = i;
    }
  }
  // A second pass, because whether an exchange lies after the last child is known only once all
  // events have been read.
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].rfind("SetVector 21", 0) != 0) continue;
    if (i < first_child) last_exchange_before = i;
    if (i > last_child && first_exchange_after == 0) first_exchange_after = i;
    // Also rules out an exchange between two children: the vectors are swapped once around the
    // whole group of commands, not around each one.
    EXPECT_TRUE(i < first_child || i > last_child) << events[i];
  }
  EXPECT_GT(last_exchange_before, 0u);
  // Fails too when no exchange follows the children, since the position then stays 0.
  EXPECT_GT(first_exchange_after, last_child);
}

}  // namespace
}  // namespace dkl
