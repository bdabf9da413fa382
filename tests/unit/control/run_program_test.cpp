/*
 * Runs the whole program through RunProgram on an in-memory VirtualMachine and judges it from
 * outside: by exit code, screen text, files on the disk and child programs started. A test turns a
 * command tail into options, builds the machine from them, lays out folders, files and faults, and
 * then makes the call, so anything planted later would have no effect. The cases go from usage and
 * help, through unknown words and drives that cannot be entered, to the list files and a runtime
 * error.
 */
#include "control/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "support/fixtures.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"
#include "support/walk_support.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::RowText;
using testing::ScreenLines;
using testing::TestCase;
using testing::WithTail;

// The options merely name the directory, and without a drive; the folder itself has to be made on
// the finished machine by the test that needs it.
VirtualOptions InUtil(std::string tail) {
  VirtualOptions options = WithTail(std::move(tail));
  options.current_directory = "\\UTIL";
  return options;
}

// ScreenLines reports no blank rows after the last text, so empty lines at the end of the fixture
// have to go before the two can be equal.
std::vector<std::string> UsageLines() {
  // The usage text, as the end-to-end tests expect it too; its last line is empty.
  std::vector<std::string> lines = testing::FixtureLines("usage.txt");
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(UsageScreenTest, ShownFromTheTopLeftOfACleanScreen) {
  // No argument at all is a request for the usage text; a command line that makes no run is
  // wrong, and says so by its exit code.
  const std::vector<TestCase<std::string, int>> cases = {
      {"", 0}, {"-s x.zip", 64}, {"/s", 64}, {"/a c: /s x.zip", 64}, {"--help /s", 64},
  };
  ForEachCase(cases, [](const auto& c) {
    auto owned = testing::MachineWith(InUtil(c.in));
    VirtualMachine& vm = *owned;
    vm.MakeDirectory("C:\\UTIL");
    // Something on the screen before start: setting the mode again clears it.
    vm.adapter().SetCellAt(70, 20, 'Z' | 0x0700);
    EXPECT_EQ(RunProgram(vm), c.out);
    // The Z was planted below the last line of the usage text, so a screen that was not cleared
    // would give extra lines and fail here.
    EXPECT_EQ(ScreenLines(vm), UsageLines());
    EXPECT_EQ(vm.AttributeAt(1, 1), 0x07);
    // The cursor stands below the final empty line.
    EXPECT_EQ(vm.video().GetCursorPosition().row, 16);
    EXPECT_EQ(vm.video().GetCursorPosition().column, 0);
  });
}

TEST(UsageScreenTest, HelpAndVersionStandAloneAndEndWithZero) {
  const std::vector<std::string> help_tail = {
      " On Linux:",
      "   DEKLUTR_DRIVE_L=/folder mounts a folder as drive L: (C: is / unless set).",
      "   The lists come from DEKLUTR_LISTS=/folder, else the folder /i stored, else",
      "   $XDG_CONFIG_HOME/deklutr/ (~/.config/deklutr/), else $XDG_CONFIG_DIRS",
      "   (/etc/xdg/deklutr/) when it holds DEKLUTR.LST, else the current directory.",
  };
  // Stands after the line on the lists in effect, which varies by case; that is why the fixed help
  // text is held in two parts.
  const std::vector<std::string> more = {
      "   /p with /a d: or /s previews, changing nothing: preview, read, then clean.",
      "   Lines that begin with a tab say what went. --version; man deklutr: the rest.",
  };
  struct Case {
    std::string in;
    std::map<Bytes, Bytes> environment;
    std::string now;  // the help's line on the lists in effect; empty for --version
  };
  const std::vector<Case> cases = {
      {"--help", {}, "   Now: the current directory"},
      {"-h", {}, "   Now: the current directory"},
      {"/?", {{"DEKLUTR_LISTS", "/mnt/c/util"}}, "   Now: DEKLUTR_LISTS=/mnt/c/util (C:\\UTIL\\)"},
      {"--help",
       {{"DEKLUTR_LISTS", "/nowhere"}},
       "   Now: DEKLUTR_LISTS=/nowhere (not usable: it is no folder)"},
      {"--version", {}, ""},
  };
  ForEachCase(cases, [&](const Case& c) {
    VirtualOptions options = InUtil(c.in);
    options.environment = c.environment;
    auto owned = testing::MachineWith(options);
    VirtualMachine& vm = *owned;
    EXPECT_EQ(RunProgram(vm), 0);
    std::vector<std::string> expected = {"deklutr 3.1.0"};
    // An empty `now` marks --version, whose whole output is the one line set above. For help that
    // line is replaced, not extended: usage text, a blank line, help_tail, the `now` line, then
    // `more`. An unusable DEKLUTR_LISTS changes the `now` line but not the exit code.
    if (!c.now.empty()) {
      expected = UsageLines();
      expected.emplace_back();
      expected.insert(expected.end(), help_tail.begin(), help_tail.end());
      expected.push_back(c.now);
      expected.insert(expected.end(), more.begin(), more.end());
    }
    EXPECT_EQ(ScreenLines(vm), expected);
    EXPECT_TRUE(vm.child_runs().empty());
  });
}

// A word the program does not know, wherever it stands: the usage text and 64 before any option
// acts, so a guess at a preview cleans nothing, writes no log and opens no configuration screen.
TEST(CommandLineTest, UnknownWordsRunNothing) {
  // The tails mix words that would act on their own with one that is unknown where it stands. In
  // "/a d: --help" the drive is good, but --help counts only when it is alone.
  const std::vector<std::string> tails = {
      "-p /a d:",      "/a d: --dry-run",     "/a d: /x",          "/p /a d: -n",
      "/s a.zip more", "/s a.zip /p --quiet", "/i junk",           "/s /i junk",
      "/a d: --help",  "--version /s a.zip",  "/A D: /P /Preview",
  };
  const std::string archive(50, 'z');
  ForEachCase(tails, [&](const std::string& tail) {
    testing::Walk walk(tail.c_str());
    VirtualMachine& vm = walk.vm();
    vm.PutFile("D:\\A.ZIP", archive);
    vm.PutFile("C:\\UTIL\\A.ZIP", archive);
    // With both list files present and an archive in each place the tails point to, a run that
    // started by mistake would not stop early at a missing file with 15; it would reach the
    // archives and show up in the checks below.
    vm.PutFile("C:\\UTIL\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
    vm.PutFile("C:\\UTIL\\DEKLUTR.CMT", "Clean.\r\n");
    // Keys for a walk's last prompt or the configuration screen, should either come.
    vm.PushKeysWhenWaited("\x1b\x1b\x1b\x1b");
    EXPECT_EQ(RunProgram(vm), 64);
    EXPECT_EQ(ScreenLines(vm), UsageLines());
    EXPECT_TRUE(vm.child_runs().empty());
    EXPECT_EQ(walk.Log(), "<no log>");
    EXPECT_EQ(vm.FileContents("D:\\A.ZIP"), archive);
    EXPECT_EQ(vm.FileContents("C:\\UTIL\\A.ZIP"), archive);
  });
}

TEST(ExitTest, DriveThatCannotBeEnteredEndsWith25) {
  const std::vector<std::string> tails = {"/a", "/a q:", "/a 1"};
  ForEachCase(tails, [](const std::string& tail) {
    auto owned = testing::MachineWith(InUtil(tail));
    VirtualMachine& vm = *owned;
    vm.MakeDirectory("C:\\UTIL");
    // No list files exist here, yet the code is 25 and not 15: the drive is tried before the lists
    // are looked for.
    EXPECT_EQ(RunProgram(vm), 25);
    EXPECT_EQ(ScreenLines(vm), std::vector<std::string>{" Could not log to drive. Exiting"});
    // Drives count from 0 for A:, so 2 is C:. The failed change must leave both the drive and its
    // directory as they were.
    EXPECT_EQ(vm.files().CurrentDrive(), 2);
    EXPECT_EQ(vm.files().CurrentDirectory(2).value, "UTIL");
    // The machine is asked to say how to make it a drive, with the drive as the user gave it.
    const std::string drive = tail.size() > 3 ? std::string(1, DosUpper(tail[3])) + ":" : ":";
    // "/a q:" has five characters, so its fourth gives "Q:"; "/a" has two and gives just ":". The
    // count of 1 also rules out asking twice.
    EXPECT_EQ(std::count(vm.events().begin(), vm.events().end(), "ExplainDriveNotEntered " + drive),
              1);
  });
}

TEST(CommandLineTest, WordsAHostSplitStayWholeBlanksAndAll) {
  VirtualOptions options = InUtil("/s ignored.zip");
  // These words take precedence over the tail, which names another archive. Were the last one
  // split at its blank, "Quest.zip" would be an unknown word and the exit code 64.
  options.argument_words = std::vector<Bytes>{"", "/s", "Star Quest.zip"};
  auto owned = testing::MachineWith(options);
  VirtualMachine& vm = *owned;
  vm.PutFile("C:\\UTIL\\DEKLUTR.LST", "X\r\n");
  vm.PutFile("C:\\UTIL\\DEKLUTR.CMT", "X\r\n");
  vm.PutFile("C:\\UTIL\\Star Quest.zip", std::string(7, 'z'));
  EXPECT_EQ(RunProgram(vm), 0);
  // The 7 is the size of the file put above, which shows that the name with the blank reached the
  // right archive.
  EXPECT_EQ(ScreenLines(vm)[0], "Before DKL - > 7                Bytes.");
}

TEST(ExitTest, NotReadyDriveEndsWith25WithoutPrompt) {
  auto owned = testing::MachineWith(InUtil("/a a:"));
  VirtualMachine& vm = *owned;
  vm.MakeDirectory("C:\\UTIL");
  vm.AddDrive('A');
  // Unlike Q: in the test above, this drive exists and fails only when it is used; the outcome is
  // the same message and code.
  vm.SetDriveFault('A', DiskFault::kNotReady);
  EXPECT_EQ(RunProgram(vm), 25);
  EXPECT_EQ(RowText(vm, 1), " Could not log to drive. Exiting");
}

TEST(CheckListFilesTest, MissingListFileIsNamedAsFormedWith15) {
  auto owned = testing::MachineWith(InUtil("/s x.zip"));
  VirtualMachine& vm = *owned;
  vm.MakeDirectory("C:\\UTIL");
  // The archive is there, so the exit can come only from the missing list.
  vm.PutFile("C:\\UTIL\\X.ZIP", "PK");
  EXPECT_EQ(RunProgram(vm), 15);
  EXPECT_EQ(ScreenLines(vm), std::vector<std::string>{" File DEKLUTR.LST not found.  Exiting"});
  EXPECT_TRUE(vm.child_runs().empty());
}

TEST(CheckListFilesTest, CommentFileIsReportedOnlyOnceTheListFileOpened) {
  auto owned = testing::MachineWith(InUtil("/s x.zip"));
  VirtualMachine& vm = *owned;
  vm.MakeDirectory("C:\\UTIL");
  vm.PutFile("C:\\UTIL\\DEKLUTR.LST", "FILE_ID.DIZ\r\n");
  EXPECT_EQ(RunProgram(vm), 15);
  EXPECT_EQ(RowText(vm, 1), " File DEKLUTR.CMT not found.  Exiting");
  // DEKLUTR.LST was opened before the comment file was found missing, so its handle must be closed
  // on this way out too.
  EXPECT_EQ(vm.open_files(), 0u);
}

TEST(CheckListFilesTest, UnreadableListFileCountsAsNotFound) {
  auto owned = testing::MachineWith(InUtil("/s x.zip"));
  VirtualMachine& vm = *owned;
  vm.MakeDirectory("C:\\UTIL");
  vm.PutFile("C:\\UTIL\\DEKLUTR.LST", "x");
  vm.PutFile("C:\\UTIL\\DEKLUTR.CMT", "x");
  // Both files exist, so the message comes from the refused open alone: the check goes by whether
  // the file opens, not by whether it is there.
  vm.SetOpenError("C:\\UTIL\\DEKLUTR.LST", dos_error::kAccessDenied);
  EXPECT_EQ(RunProgram(vm), 15);
  EXPECT_EQ(RowText(vm, 1), " File DEKLUTR.LST not found.  Exiting");
}

TEST(RuntimeErrorTest, LineAndExitCodeAndScreenLeftAsItIs) {
  auto owned = testing::MachineWith(InUtil("/s missing"));
  VirtualMachine& vm = *owned;
  vm.MakeDirectory("C:\\UTIL");
  // The lists must be present, or the run would end with 15 before it came to the archive that
  // does not exist.
  vm.PutFile("C:\\UTIL\\DEKLUTR.LST", "x");
  vm.PutFile("C:\\UTIL\\DEKLUTR.CMT", "x");
  // The exit code is the same number that the error line shows, and the line names the operation
  // that failed.
  EXPECT_EQ(RunProgram(vm), 103);
  EXPECT_EQ(ScreenLines(vm), std::vector<std::string>{"Runtime error 103 at CleanArchive."});
  EXPECT_TRUE(vm.child_runs().empty());
}

}  // namespace
}  // namespace dkl
