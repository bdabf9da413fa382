// What the walk tells its report, and when: a report that records every event with the run's
// counts as they stand then, so the work's side of the report is pinned apart from any form.
#include "cleaning/walk_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaning/drive_walk.h"
#include "cleaning/list_choice.h"
#include "platform/current_directory.h"
#include "state/run_context.h"
#include "support/table_cases.h"
#include "support/walk_support.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::TestCase;
using testing::Walk;

std::string Counts(const RunContext& run) {
  const RunTotals& t = run.totals;
  return " [" + std::to_string(t.ArchiveCount) + " " + std::to_string(t.BytesBefore) + " " +
         std::to_string(t.BytesAfter) + " " + std::to_string(run.shortfall.NotCleaned) + "]";
}

// Records each event as a line; answers the walk's question "stop?" yes at the poll `stop_at`
// (counting from 1), never when it is 0.
class RecordingReport final : public WalkReport {
 public:
  RecordingReport(RunContext& run, int stop_at) : run_(run), stop_at_(stop_at) {}

  // Nothing is left pending for a report: the failure comes with the event.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason,
                           uint16_t failure) override {
    Note("not processed " + archive.dos_path + ": " + std::string(reason) + " failure " +
         std::to_string(failure) + Pending());
  }
  void MeasuredBefore(const ReportedArchive& archive, int64_t size) override {
    Note("before " + archive.name.str() + " " + std::to_string(size));
  }
  void ArchiveStarted(const ReportedArchive& archive) override {
    Note("started " + archive.dos_path);
  }
  void ArchiveNotCleaned(const ReportedArchive& archive, std::string_view reasons) override {
    Note("not cleaned " + archive.name.str() + ": " + std::string(reasons));
  }
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                   uint16_t after_failure, std::string_view reasons) override {
    Note("done " + archive.name.str() + " " + std::to_string(before) + " " + std::to_string(after) +
         (after_failure == 0 ? "" : " gone, failure " + std::to_string(after_failure)) + " '" +
         std::string(reasons) + "'" + Pending());
  }
  void WalkPrepared() override { Note("prepared"); }
  void WalkStarted() override { Note("started walk"); }
  void FolderEntered(const Text<>& path) override { Note("folder " + path.str()); }
  void LeftOut(const LeftOutItem& item) override {
    Note(std::string(item.kind == LeftOutKind::kFolder ? "left out folder " : "left out archive ") +
         std::string(item.dos_path) + ": " + std::string(item.reason));
  }
  bool StopRequested() override {
    ++polls_;
    return polls_ == stop_at_;
  }
  void WalkEnded() override {
    const DosResult<Bytes> current = FullCurrentDirectory(run_.machine.files());
    Note("ended in " + current.value);
  }
  [[noreturn]] void WalkAborted() override {
    Note("aborted after poll " + std::to_string(polls_));
    throw ProgramEnd{1};
  }
  void WalkEndedBySignal() override { Note("signal"); }

  std::vector<std::string> events;

 private:
  void Note(const std::string& event) { events.push_back(event + Counts(run_)); }
  std::string Pending() const {
    return run_.runtime.pending_io() == 0 ? ""
                                          : " pending " + std::to_string(run_.runtime.pending_io());
  }

  RunContext& run_;
  int stop_at_ = 0;
  int polls_ = 0;
};

// Drive D: with an archive cleaned, one that does not open, a hidden folder and a folder whose
// archive's first command fails; the walk as start-up leaves it, the drive's root current.
struct WalkedDrive {
  WalkedDrive() : run(walk.vm()) {
    VirtualMachine& vm = walk.vm();
    vm.PutFile("D:\\A.ZIP", "zz");
    vm.PutFile("D:\\B.ZIP", "zzz", attribute::kReadOnly | attribute::kArchive);
    vm.MakeDirectory("D:\\HIDDEN", attribute::kDirectory | attribute::kHidden);
    vm.MakeDirectory("D:\\GAMES");
    vm.PutFile("D:\\GAMES\\C.ZIP", "zzzz");
    vm.SetChildHook([](VirtualMachine& machine, const ChildRun& child) {
      if (child.tail.find(" C.ZIP -d @") != Bytes::npos) machine.SetChildEnd({2, false});
    });
    RunState& state = run.run;
    state.DriveText = "D:";
    state.StartDirectory = "C:\\UTIL";
    state.ArchiverCommand = "PkZip ";
    state.CompanionCommand = "Nobadge ";
    state.ListPath = "DEKLUTR.LST";
    state.CommentPath = "DEKLUTR.CMT";
    run.runtime.InstallVectors();
    EXPECT_EQ(ChangeCurrentDirectory(vm.files(), "D:\\"), dos_error::kNone);
    RememberCheckedLists(run);
  }
  Walk walk;
  RunContext run;
};

// Counts in brackets: archives, bytes before, bytes after, archives not cleaned.
const std::vector<std::string> kWholeWalk = {
    "started walk [0 0 0 0]",
    "left out folder D:\\HIDDEN: not walked: hidden folder [0 0 0 0]",
    "folder \\ [0 0 0 0]",
    "before A.ZIP 2 [0 2 0 0]",
    "started D:\\A.ZIP [1 2 0 0]",
    "done A.ZIP 2 2 '' [1 2 2 0]",
    "not processed D:\\B.ZIP: read-only failure 103 [1 2 2 1]",
    "folder \\GAMES [1 2 2 1]",
    "before C.ZIP 4 [1 6 2 1]",
    "started D:\\GAMES\\C.ZIP [2 6 2 1]",
    "not cleaned C.ZIP: list file missing [2 6 2 2]",
    "done C.ZIP 4 4 'list file missing' [2 6 6 2]",
    "ended in C:\\UTIL [2 6 6 2]",
};

TEST(WalkReportTest, TheWalkTellsEachStepWithTheCountsAlreadyTaken) {
  WalkedDrive drive;
  RecordingReport report(drive.run, 0);
  WalkDrive(drive.run, report);
  EXPECT_EQ(report.events, kWholeWalk);
  EXPECT_EQ(drive.run.shortfall.FoldersLeftOut, 1);
  EXPECT_EQ(drive.run.shortfall.ArchivesLeftOut, 0);
  EXPECT_EQ(drive.run.runtime.pending_io(), 0);
}

// Run as jobs that end in any order, the walk tells the same steps in the same order, each with
// the counts the one-at-a-time walk has then: an archive is counted when it is told.
TEST(WalkReportTest, JobsEndingInAnyOrderAreToldInWalkOrderWithTheSameCounts) {
  // {jobs at once, the archives whose jobs end first}
  const std::vector<TestCase<unsigned, std::vector<Bytes>>> cases = {
      {2, {}},
      {2, {"D:\\GAMES\\C.ZIP"}},
      {3, {"D:\\GAMES\\C.ZIP", "D:\\A.ZIP"}},
  };
  ForEachCase(cases, [](const TestCase<unsigned, std::vector<Bytes>>& c) {
    WalkedDrive drive;
    drive.walk.vm().RunJobs(c.in, c.out);
    RecordingReport report(drive.run, 0);
    WalkDrive(drive.run, report);
    EXPECT_EQ(report.events, kWholeWalk);
    EXPECT_EQ(drive.run.runtime.pending_io(), 0);
  });
}

// The walk asks whether to stop once a folder is entered and after each archive of its search;
// a yes aborts the walk there, before anything more is told.
TEST(WalkReportTest, AStopIsAskedAfterEachFolderAndArchive) {
  // {the poll answered yes, how many events of the whole walk come before the abort}
  const std::vector<TestCase<int, std::size_t>> cases = {
      {1, 3},   // in the root, before its first archive
      {2, 6},   // after A.ZIP
      {3, 7},   // after B.ZIP, which did not open
      {4, 8},   // in \GAMES
      {5, 12},  // after C.ZIP: the folder's links are named, then no more folders
  };
  ForEachCase(cases, [](const TestCase<int, std::size_t>& c) {
    WalkedDrive drive;
    RecordingReport report(drive.run, c.in);
    EXPECT_THROW(WalkDrive(drive.run, report), ProgramEnd);
    std::vector<std::string> expected(kWholeWalk.begin(),
                                      kWholeWalk.begin() + static_cast<std::ptrdiff_t>(c.out));
    ASSERT_FALSE(expected.empty());
    const std::string counts = expected.back().substr(expected.back().find(" ["));
    expected.push_back("aborted after poll " + std::to_string(c.in) + counts);
    EXPECT_EQ(report.events, expected);
  });
}

}  // namespace
}  // namespace dkl
