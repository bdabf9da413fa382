// A preview (/p) on the virtual machine: the same commands, marked as a preview for the tools,
// nothing in the drive changed and no log; the archives' lines, the record the tools gave, the
// totals a real run gives, and a last line saying so. And the record of a real run, in plain
// lines and after the lines of /s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/run_program.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"
#include "support/walk_support.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::kComspec;
using testing::kLog;
using testing::TestCase;
using testing::Walk;

// Drive D: with two archives; the archiver removes the 10-byte README.NFO of each archive it
// deletes from, and says so in the record; in a preview it changes nothing on the disk and
// records the size its working copy would have.
struct PreviewWalk : Walk {
  explicit PreviewWalk(const char* tail, VirtualOptions options = {}) : Walk(tail, Plain(options)) {
    vm().PutFile("D:\\ROOT.ZIP", std::string(100, 'z'));
    vm().MakeDirectory("D:\\GAMES");
    vm().PutFile("D:\\GAMES\\DOOM.ZIP", std::string(300, 'z'));
    // For /s, the lists of the current directory.
    vm().PutFile("C:\\UTIL\\DEKLUTR.LST", "README.NFO\r\n");
    vm().PutFile("C:\\UTIL\\DEKLUTR.CMT", "Clean.\r\n");
    vm().SetChildHook(Archiver);
  }
  static VirtualOptions Plain(VirtualOptions options) {
    options.screen_shown = false;
    return options;
  }
  static void Archiver(VirtualMachine& machine, const ChildRun& run) {
    const auto at = run.tail.find(" -d @");
    if (at == Bytes::npos) return;
    const Bytes name = run.tail.substr(9, at - 9);
    const Bytes path = name.find(':') != Bytes::npos
                           ? name
                           : run.directory + (run.directory.back() == '\\' ? "" : "\\") + name;
    const auto contents = machine.FileContents(path);
    if (!contents) return;
    if (!run.preview) machine.PutFile(path, contents->substr(0, contents->size() - 10));
    machine.WriteRecordLine("removed\tREADME.NFO\t10\t25");
    machine.WriteRecordLine("size\t" + std::to_string(contents->size() - 10));
  }
};

const std::vector<std::string> kArchiveLines = {
    "D:\\ROOT.ZIP\t/mnt/d/ROOT.ZIP\t100\t90",
    "\tremoved\tREADME.NFO\t10\t25",
    "D:\\GAMES\\DOOM.ZIP\t/mnt/d/GAMES/DOOM.ZIP\t300\t290",
    "\tremoved\tREADME.NFO\t10\t25",
};

const std::vector<std::string> kReportLines = {
    "2 files processed totaling 400             Bytes.",
    "    After DKL processing     380             Bytes.",
    "    For a savings of         20               Bytes.",
};

constexpr const char* kPreviewLine = "Preview only: nothing was changed and no log was written";

bool HasEvent(VirtualMachine& vm, const std::string& event) {
  for (const std::string& each : vm.events()) {
    if (each == event) return true;
  }
  return false;
}

TEST(PreviewTest, AWalkPreviewedChangesNothingAndTellsWhatTheRealWalkThenDoes) {
  PreviewWalk preview("/p /a d:");
  VirtualMachine& vm = preview.vm();
  EXPECT_EQ(RunProgram(vm), 0);
  std::vector<std::string> expected = kArchiveLines;
  expected.insert(expected.end(), kReportLines.begin(), kReportLines.end());
  expected.push_back(kPreviewLine);
  EXPECT_EQ(vm.output_lines(), expected);
  EXPECT_FALSE(vm.Exists(kLog));
  // A report to read: no progress line comes and goes in it.
  EXPECT_TRUE(vm.progress().empty());
  EXPECT_EQ(vm.FileContents("D:\\ROOT.ZIP"), std::string(100, 'z'));
  EXPECT_EQ(vm.FileContents("D:\\GAMES\\DOOM.ZIP"), std::string(300, 'z'));
  ASSERT_EQ(vm.child_runs().size(), 6u);  // the same three commands an archive
  for (const ChildRun& run : vm.child_runs()) EXPECT_TRUE(run.preview) << run.tail;
  // The drive is held as a walk holds it, and the private folder goes at the end.
  EXPECT_TRUE(HasEvent(vm, "HoldDriveForWalk D"));
  EXPECT_TRUE(HasEvent(vm, "BeginPreview D:\\"));
  EXPECT_EQ(vm.events().back(), "EndPreview");

  // The real walk: the same archives' lines and report, and the log's closing line instead.
  PreviewWalk real("/a d:");
  EXPECT_EQ(RunProgram(real.vm()), 0);
  expected.pop_back();
  EXPECT_EQ(real.vm().output_lines(), expected);
  EXPECT_EQ(real.vm().FileContents("D:\\ROOT.ZIP"), std::string(90, 'z'));
  for (const ChildRun& run : real.vm().child_runs()) EXPECT_FALSE(run.preview);
  EXPECT_FALSE(HasEvent(real.vm(), "BeginPreview D:\\"));
}

TEST(PreviewTest, APreviewWhoseCommandFailsEndsAsTheRealRunWouldAndSaysSo) {
  PreviewWalk preview("/a d: /p");
  VirtualMachine& vm = preview.vm();
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find("ROOT.ZIP -z") != Bytes::npos) machine.SetChildEnd({3, false, false});
    PreviewWalk::Archiver(machine, run);
  });
  EXPECT_EQ(RunProgram(vm), 40);
  const std::vector<std::string>& lines = vm.output_lines();
  ASSERT_FALSE(lines.empty());
  // Its size after is the one the deletion left: the comment's command failed after it.
  EXPECT_TRUE(lines[0].starts_with("D:\\ROOT.ZIP\t/mnt/d/ROOT.ZIP\t100\t90\tnot cleaned: "))
      << lines[0];
  EXPECT_EQ(lines.back(), std::string(kPreviewLine) + "; 1 archive would not be cleaned");
  EXPECT_FALSE(vm.Exists(kLog));
}

TEST(PreviewTest, AnArchiveThisUserMayNotWriteIsPreviewedAsAWritersCleanAndLeftOutOfTheTotals) {
  // The walk, and /s of the read-only archive: the real run does not open it, so its totals
  // leave it out; the preview still shows what a writer's clean would do.
  struct Run {
    const char* tail;
    int code;
    bool comment_refused = false;  // its comment's command fails after the deletion is done
  };
  const std::vector<TestCase<Run, std::vector<std::string>>> cases = {
      {{"/p /a d:", 40},
       {"D:\\ROOT.ZIP\t/mnt/d/ROOT.ZIP\t-\t-\tnot cleaned here: read-only",
        "\tremoved\tREADME.NFO\t10\t25", "D:\\GAMES\\DOOM.ZIP\t/mnt/d/GAMES/DOOM.ZIP\t300\t290",
        "\tremoved\tREADME.NFO\t10\t25", "1 files processed totaling 300             Bytes.",
        "    After DKL processing     290             Bytes.",
        "    For a savings of         10               Bytes.",
        std::string(kPreviewLine) + "; 1 archive would not be cleaned",
        "Not cleaned here for want of write access: 1 archive; a user who may write it would "
        "save 10 Bytes more"}},
      {{"/p /s d:\\root.zip", 40},
       {"D:\\ROOT.ZIP\t/mnt/d/ROOT.ZIP\t-\t-\tnot cleaned here: read-only",
        "\tremoved\tREADME.NFO\t10\t25",
        std::string(kPreviewLine) + "; 1 archive would not be cleaned",
        "Not cleaned here for want of write access: 1 archive; a user who may write it would "
        "save 10 Bytes more"}},
      // A writer's clean keeps what the commands that succeed did.
      {{"/p /s d:\\root.zip", 40, true},
       {"D:\\ROOT.ZIP\t/mnt/d/ROOT.ZIP\t-\t-\tnot cleaned here: read-only; comment holds an end "
        "record",
        "\tremoved\tREADME.NFO\t10\t25",
        std::string(kPreviewLine) + "; 1 archive would not be cleaned",
        "Not cleaned here for want of write access: 1 archive; a user who may write it would "
        "save 10 Bytes more"}},
  };
  ForEachCase(cases, [](const auto& c) {
    PreviewWalk preview(c.in.tail);
    VirtualMachine& vm = preview.vm();
    if (c.in.comment_refused) {
      vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
        if (run.tail.find(" -z<") == Bytes::npos) return PreviewWalk::Archiver(machine, run);
        machine.SetChildEnd({4, false, false});
        machine.WriteRecordLine("refused\tcomment holds an end record");
      });
    }
    vm.SetAttributes("D:\\ROOT.ZIP", attribute::kReadOnly | attribute::kArchive);
    EXPECT_EQ(RunProgram(vm), c.in.code);
    EXPECT_EQ(vm.output_lines(), c.out);
    EXPECT_EQ(vm.FileContents("D:\\ROOT.ZIP"), std::string(100, 'z'));
  });
}

TEST(PreviewTest, APreviewFolderWithoutRoomEndsThePreviewBlamingNoArchive) {
  PreviewWalk preview("/p /a d:");
  VirtualMachine& vm = preview.vm();
  vm.SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    if (run.tail.find("DOOM.ZIP -d") == Bytes::npos) return PreviewWalk::Archiver(machine, run);
    machine.SetChildEnd({5, false, false});
    machine.WriteRecordLine("refused\tpreview folder full");
  });
  EXPECT_EQ(RunProgram(vm), 42);
  // What came before it is told; nothing of the archive, nor totals that could not be right.
  const std::vector<std::string>& lines = vm.output_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
            std::vector<std::string>(kArchiveLines.begin(), kArchiveLines.begin() + 2));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("DOOM.ZIP"), std::string::npos) << line;
    EXPECT_EQ(line.find("files processed"), std::string::npos) << line;
  }
  EXPECT_EQ(vm.events().back(), "EndPreview");
}

TEST(PreviewTest, OneArchivePreviewedHasItsLineItsRecordAndTheThreeLines) {
  PreviewWalk preview("/p /s d:\\games\\doom.zip");
  VirtualMachine& vm = preview.vm();
  EXPECT_EQ(RunProgram(vm), 0);
  EXPECT_EQ(vm.output_lines(), (std::vector<std::string>{
                                   "D:\\GAMES\\DOOM.ZIP\t/mnt/d/GAMES/DOOM.ZIP\t300\t290",
                                   "\tremoved\tREADME.NFO\t10\t25",
                                   "Before DKL - > 300             Bytes.",
                                   "After DKL  - > 290             Bytes.",
                                   " Saving    - > 10               Bytes.",
                                   kPreviewLine,
                               }));
  EXPECT_EQ(vm.FileContents("D:\\GAMES\\DOOM.ZIP"), std::string(300, 'z'));
  EXPECT_TRUE(HasEvent(vm, "HoldDriveForWalk D"));
  EXPECT_TRUE(HasEvent(vm, "BeginPreview"));  // no walk: no drive to keep the folder out of
  // Nothing on the screen: the lines are the report.
  EXPECT_EQ(testing::ScreenLines(vm), std::vector<std::string>{});
}

// Another interpreter, or none, cannot be asked to change nothing: the run ends before any
// command, with nothing held or begun.
TEST(PreviewTest, OnlyTheShippedToolsPreview) {
  struct Case {
    bool own_tools;
    const char* comspec;
  };
  const std::vector<TestCase<Case, std::string>> cases = {
      {{false, kComspec}, "COMSPEC names C:\\COMMAND.COM"},
      {{true, ""}, "COMSPEC is empty"},
  };
  ForEachCase(cases, [](const auto& c) {
    for (const char* tail : {"/p /a d:", "/p /s d:\\root.zip"}) {
      VirtualOptions options;
      options.own_tools = c.in.own_tools;
      options.environment["COMSPEC"] = c.in.comspec;
      PreviewWalk preview(tail, options);
      VirtualMachine& vm = preview.vm();
      EXPECT_EQ(RunProgram(vm), 42) << tail;
      EXPECT_TRUE(vm.child_runs().empty());
      EXPECT_FALSE(HasEvent(vm, "HoldDriveForWalk D"));
      EXPECT_FALSE(HasEvent(vm, "BeginPreview D:\\") || HasEvent(vm, "BeginPreview"));
      EXPECT_FALSE(vm.Exists(kLog));
      EXPECT_TRUE(testing::ScreenContains(vm, " Preview needs DEKLUTR's own tools.  Exiting"));
      ASSERT_FALSE(vm.error_lines().empty());
      EXPECT_NE(vm.error_lines().back().find(c.out), Bytes::npos) << vm.error_lines().back();
    }
  });
}

// A real run's record: after each archive's line in plain lines, after the three lines of /s
// on standard error; unknown with another archiver.
TEST(PreviewTest, ARealRunRecordsWhatEachArchiveLost) {
  PreviewWalk walk("/a d:");
  walk.vm().SetChildHook([](VirtualMachine& machine, const ChildRun& run) {
    PreviewWalk::Archiver(machine, run);
    if (run.tail.find(" -z<") != Bytes::npos) machine.WriteRecordLine("comment\treplaced");
    if (run.tail.starts_with("/C Nobadge")) {
      machine.WriteRecordLine("stripped\t1\t2");
      machine.WriteRecordLine("unchanged");
      machine.WriteRecordLine("size\t1");
    }
  });
  EXPECT_EQ(RunProgram(walk.vm()), 0);
  const std::vector<std::string> lines = walk.vm().output_lines();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"D:\\ROOT.ZIP\t/mnt/d/ROOT.ZIP\t100\t90",
                                      "\tremoved\tREADME.NFO\t10\t25", "\tcomment\treplaced",
                                      "\tstripped\t1\t2"}));
  // The log and the screen keep their form.
  EXPECT_EQ(walk.Log().substr(0, 13), "D:\\ROOT.ZIP\r\n");

  VirtualOptions foreign;
  foreign.own_tools = false;
  PreviewWalk other("/a d:", foreign);
  EXPECT_EQ(RunProgram(other.vm()), 0);
  EXPECT_EQ(other.vm().output_lines()[1], "\trecord\tunknown");

  PreviewWalk single("/s d:\\root.zip");
  EXPECT_EQ(RunProgram(single.vm()), 0);
  EXPECT_EQ(single.vm().error_lines(), std::vector<Bytes>{"\tremoved\tREADME.NFO\t10\t25"});
  EXPECT_TRUE(testing::ScreenContains(single.vm(), " Saving    - > 10"));
}

}  // namespace
}  // namespace dkl
