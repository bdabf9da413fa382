// A walk whose archives run as jobs on the virtual machine, ending in the order each test
// scripts: the walk logs, writes and counts what the one-at-a-time walk does, in its order; a
// job starts only when there is room; the screen shows, cell by cell, what the one-at-a-time
// walk shows at that point; Esc and a signal let the jobs under way end and be told first.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/golden_screen.h"
#include "support/table_cases.h"
#include "support/walk_support.h"

namespace dkl {
namespace {

using testing::ExpectSameScreen;
using testing::ForEachCase;
using testing::kLog;
using testing::Picture;
using testing::PictureOf;
using testing::Walk;

enum class Stop { kNone, kEsc, kSignal };

// How a walk runs: one archive at a time (`at_once` 0), or as jobs that end as scripted; on the
// screen or in plain lines; Esc or a signal at the first command of the archive `stop_at`.
struct Script {
  unsigned at_once = 0;
  std::vector<Bytes> end_first;
  bool screen = true;
  Stop stop = Stop::kNone;
  Bytes stop_at;
};

// What a walk left, and what the screen and the log held at the first command of each archive
// (for a job, when it ends).
struct WalkRun {
  int code = 0;
  std::string log;
  std::vector<std::string> lines;
  Picture last_screen;
  std::map<Bytes, Picture> screens;
  std::map<Bytes, std::string> logs;
  std::vector<std::string> job_events;
};

// The archive a command names, by its full DOS path: "/C PkZip A.ZIP -d @..." run in D:\.
Bytes ArchiveOf(const ChildRun& run) {
  const std::size_t name = run.tail.find(' ', 3) + 1;
  const Bytes file = run.tail.substr(name, run.tail.find(' ', name) - name);
  return run.directory.back() == '\\' ? run.directory + file : run.directory + "\\" + file;
}

// Drive D: A.ZIP, B.ZIP (read-only: not processed), C.ZIP (its first command fails), D.ZIP, a
// link named like an archive, a hidden folder, and \GAMES with E.ZIP and F.ZIP; the archiver
// takes 10 bytes out of each.
WalkRun RunWalk(const Script& script) {
  VirtualOptions options;
  options.screen_shown = script.screen;
  Walk walk("/a d:", options);
  VirtualMachine& vm = walk.vm();
  vm.PutFile("D:\\A.ZIP", std::string(30, 'a'));
  vm.PutFile("D:\\B.ZIP", std::string(40, 'b'), attribute::kReadOnly | attribute::kArchive);
  vm.PutFile("D:\\C.ZIP", std::string(50, 'c'));
  vm.PutFile("D:\\D.ZIP", std::string(70, 'd'));
  vm.AddSymbolicLink("D:\\", "LINK.ZIP", false);
  vm.MakeDirectory("D:\\HIDDEN", attribute::kDirectory | attribute::kHidden);
  vm.PutFile("D:\\GAMES\\E.ZIP", std::string(90, 'e'));
  vm.PutFile("D:\\GAMES\\F.ZIP", std::string(110, 'f'));
  if (script.at_once > 0) vm.RunJobs(script.at_once, script.end_first);
  vm.PushKeysWhenWaited("xx");
  WalkRun run;
  vm.SetChildHook([&run, &script](VirtualMachine& machine, const ChildRun& child) {
    if (child.tail.find(" -d @") == Bytes::npos) return;
    const Bytes archive = ArchiveOf(child);
    run.screens[archive] = PictureOf(machine);
    run.logs[archive] = machine.FileContents(kLog).value_or("");
    if (archive == "D:\\C.ZIP") machine.SetChildEnd({2, false});
    machine.PutFile(archive, machine.FileContents(archive)->substr(10));
    if (archive != script.stop_at) return;
    if (script.stop == Stop::kEsc) machine.PushKeys("\x1b");
    if (script.stop == Stop::kSignal) machine.RequestEnd();
  });
  run.code = RunProgram(vm);
  run.log = walk.Log();
  run.lines = vm.output_lines();
  run.last_screen = PictureOf(vm);
  for (const std::string& event : vm.events()) {
    if (event.rfind("Job", 0) == 0) run.job_events.push_back(event);
  }
  return run;
}

// The most jobs under way together, as the machine's record shows them.
int MostUnderWay(const std::vector<std::string>& job_events) {
  int under_way = 0;
  int most = 0;
  for (const std::string& event : job_events) {
    under_way += event.rfind("JobStarted", 0) == 0 ? 1 : -1;
    most = std::max(most, under_way);
  }
  return most;
}

// The first `count` lines of a log.
std::string FirstLines(const std::string& log, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) end = log.find("\r\n", end) + 2;
  return log.substr(0, end);
}

TEST(WalkQueueTest, HoweverItsJobsEndTheWalkLogsWritesAndCountsAsOneAtATime) {
  // {jobs at once, the archives whose jobs end first}
  const std::vector<testing::TestCase<unsigned, std::vector<Bytes>>> cases = {
      {1, {}},
      {2, {}},
      {2, {"D:\\C.ZIP", "D:\\A.ZIP"}},
      {3, {"D:\\GAMES\\F.ZIP", "D:\\GAMES\\E.ZIP", "D:\\D.ZIP", "D:\\C.ZIP"}},
      {8, {"D:\\GAMES\\F.ZIP", "D:\\D.ZIP", "D:\\GAMES\\E.ZIP", "D:\\C.ZIP"}},
  };
  for (const bool screen : {true, false}) {
    const WalkRun alone = RunWalk({0, {}, screen, Stop::kNone, {}});
    ASSERT_EQ(alone.code, 40);
    ASSERT_TRUE(alone.job_events.empty());
    ForEachCase(cases, [&](const testing::TestCase<unsigned, std::vector<Bytes>>& c) {
      const WalkRun jobs = RunWalk({c.in, c.out, screen, Stop::kNone, {}});
      EXPECT_EQ(MostUnderWay(jobs.job_events), static_cast<int>(std::min(c.in, 5U)));
      EXPECT_EQ(jobs.code, alone.code);
      EXPECT_EQ(jobs.log, alone.log);
      EXPECT_EQ(jobs.lines, alone.lines);
      ExpectSameScreen(jobs.last_screen, alone.last_screen);
    });
  }
}

// Two at once, the jobs ending C, A, E, F, D: a job starts only when one has ended, and each
// archive's line is in the log as soon as every archive before it has been told.
TEST(WalkQueueTest, AJobStartsWhenOneHasEndedAndTheLogKeepsTheWalkOrder) {
  const std::vector<Bytes> end_first = {"D:\\C.ZIP", "D:\\GAMES\\E.ZIP", "D:\\A.ZIP",
                                        "D:\\GAMES\\F.ZIP"};
  const WalkRun run = RunWalk({2, end_first, true, Stop::kNone, {}});
  EXPECT_EQ(run.job_events, (std::vector<std::string>{
                                "JobStarted D:\\A.ZIP",
                                "JobStarted D:\\C.ZIP",
                                "JobEnded D:\\C.ZIP",
                                "JobStarted D:\\D.ZIP",
                                "JobEnded D:\\A.ZIP",
                                "JobStarted D:\\GAMES\\E.ZIP",
                                "JobEnded D:\\GAMES\\E.ZIP",
                                "JobStarted D:\\GAMES\\F.ZIP",
                                "JobEnded D:\\GAMES\\F.ZIP",
                                "JobEnded D:\\D.ZIP",
                            }));
  // {the archive whose job ended, how many lines of the final log the log held then, the hidden
  // folder's first}: D.ZIP's outcome holds back the lines after it until it comes.
  const std::vector<testing::TestCase<Bytes, int>> cases = {
      {"D:\\A.ZIP", 2},        {"D:\\C.ZIP", 2}, {"D:\\GAMES\\E.ZIP", 5},
      {"D:\\GAMES\\F.ZIP", 5}, {"D:\\D.ZIP", 5},
  };
  ForEachCase(cases, [&](const testing::TestCase<Bytes, int>& c) {
    EXPECT_EQ(run.logs.at(c.in), FirstLines(run.log, c.out));
  });
}

// Three at once, the jobs ending A, D, C, E, F: when a job ends, the screen is the one the
// one-at-a-time walk shows while the oldest archive then under way runs.
TEST(WalkQueueTest, TheScreenShowsTheOldestArchiveUnderWayAsTheOneAtATimeWalkShowsIt) {
  const WalkRun alone = RunWalk({});
  const WalkRun jobs = RunWalk({3, {"D:\\A.ZIP", "D:\\D.ZIP", "D:\\C.ZIP"}, true, Stop::kNone, {}});
  // {the archive whose job ended, the oldest archive under way}
  const std::vector<testing::TestCase<Bytes, Bytes>> cases = {
      {"D:\\A.ZIP", "D:\\A.ZIP"},
      {"D:\\D.ZIP", "D:\\C.ZIP"},
      {"D:\\C.ZIP", "D:\\C.ZIP"},
      {"D:\\GAMES\\E.ZIP", "D:\\GAMES\\E.ZIP"},
      {"D:\\GAMES\\F.ZIP", "D:\\GAMES\\F.ZIP"},
  };
  ForEachCase(cases, [&](const testing::TestCase<Bytes, Bytes>& c) {
    ExpectSameScreen(jobs.screens.at(c.in), alone.screens.at(c.out));
  });
}

// Three at once: Esc or a signal comes as A.ZIP's job ends, while C.ZIP's and D.ZIP's are under
// way. They end and are told, and the walk stops as the one-at-a-time walk stops after D.ZIP:
// the same log, lines, screen and exit code; nothing after D.ZIP is started or told, not the
// folder's link nor the next folder, where the walk had gone meanwhile.
TEST(WalkQueueTest, EscAndASignalLetTheJobsUnderWayEndAndBeToldFirst) {
  const std::vector<testing::TestCase<Stop, int>> cases = {{Stop::kEsc, 1}, {Stop::kSignal, 255}};
  for (const bool screen : {true, false}) {
    ForEachCase(cases, [&](const testing::TestCase<Stop, int>& c) {
      const WalkRun alone = RunWalk({0, {}, screen, c.in, "D:\\D.ZIP"});
      const WalkRun jobs = RunWalk({3, {}, screen, c.in, "D:\\A.ZIP"});
      EXPECT_EQ(alone.code, c.out);
      EXPECT_EQ(jobs.code, c.out);
      EXPECT_EQ(jobs.log, alone.log);
      EXPECT_NE(jobs.log.find(testing::kAbortBlock), std::string::npos);
      EXPECT_EQ(jobs.lines, alone.lines);
      ExpectSameScreen(jobs.last_screen, alone.last_screen);
      EXPECT_EQ(jobs.job_events.size(), 6U);  // A, C and D started and ended, nothing else
      EXPECT_EQ(jobs.screens.count("D:\\GAMES\\E.ZIP"), 0U);
    });
  }
}

// A log that cannot take the first archive's line ends the walk before any command has run, with
// jobs as one at a time: the line is written before the archive's job starts.
TEST(WalkQueueTest, ALogThatCannotTakeTheFirstLineEndsTheWalkBeforeAnyCommand) {
  std::vector<int> codes;
  for (const unsigned at_once : {0U, 3U}) {
    Walk walk;
    VirtualMachine& vm = walk.vm();
    vm.PutFile("D:\\A.ZIP", "zz");
    vm.PutFile("D:\\B.ZIP", "zz");
    vm.PutFile(kLog, "");
    vm.SetFreeSpace('D', 0);
    if (at_once > 0) vm.RunJobs(at_once);
    codes.push_back(RunProgram(vm));
    EXPECT_TRUE(vm.child_runs().empty());
    EXPECT_EQ(std::count_if(vm.events().begin(), vm.events().end(),
                            [](const std::string& event) { return event.rfind("Job", 0) == 0; }),
              0);
  }
  EXPECT_NE(codes[0], 0);
  EXPECT_EQ(codes[1], codes[0]);
}

}  // namespace
}  // namespace dkl
