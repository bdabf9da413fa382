// The walk's steps in walk order: folders entered, items left out, archives started (with their
// size before) and archives' outcomes. Each step is told to the walk's one report as soon as
// every step before it has been told, so the report hears the one-at-a-time walk's events in the
// one-at-a-time walk's order, with the same totals, however many archives are under way.
//
// Where the machine has jobs (children.h), an archive's commands run as one and its outcome
// waits in its place until the walk pulls the job's end; the walk alone decides what comes
// next: it starts a job only when there is room and no job under way edits the same file, and
// before it waits for room it has told all it could. Esc, a signal and the walk's end let the
// jobs under way end and tell them first; a stop then tells nothing the walk met after the last
// of them, as the one-at-a-time walk stops right after the archive under way. Without jobs each
// archive runs and is told at once.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "cleaning/archive_plan.h"
#include "cleaning/clean_archive.h"
#include "cleaning/walk_report.h"
#include "platform/children.h"

namespace dkl {

struct RunContext;

class WalkQueue {
 public:
  WalkQueue(RunContext& p, WalkReport& report);
  // A walk ending on an error waits for the jobs still under way, telling nothing more.
  ~WalkQueue();
  WalkQueue(const WalkQueue&) = delete;
  WalkQueue& operator=(const WalkQueue&) = delete;

  // The walk searches `path` ("\" for the root, else \GAMES\DOS), now current.
  void FolderEntered(const Text<>& path);
  // A folder or an archive the walk does not enter or offer (left_out.h).
  void LeftOut(LeftOutKind kind, std::string dos_path, std::optional<std::string> host_path,
               std::string reason);
  // Cleans the archive `name` of the current folder `directory`: at once, or as a job.
  void Clean(const Text<>& directory, const Text<>& name);
  // Asks the report whether to stop; a stop aborts the walk once the jobs under way are told,
  // and a signal the report ends the run on lets them end and be told first; what the walk met
  // after the last of them is not told.
  void PollStop();
  // The walk has searched every folder: the jobs under way end and are told; a stop asked
  // meanwhile still aborts the walk, as it would have after the last archive.
  void Finish();

 private:
  struct FolderStep {
    Text<> path;
  };
  struct LeftOutStep {
    LeftOutKind kind;
    std::string dos_path;
    std::optional<std::string> host_path;
    std::string reason;
  };
  struct StartedStep {
    ArchivePlan plan;
  };
  struct OutcomeStep {
    ArchivePlan plan;
    Bytes folder;                         // where its job runs, for measuring it after
    std::optional<JobId> job;             // under way until its outcome comes
    std::optional<CleanOutcome> outcome;  // ready to be told
  };
  using Step = std::variant<FolderStep, LeftOutStep, StartedStep, OutcomeStep>;

  // Tells the steps from the first on, as far as they are ready.
  void TellReady();
  void Tell(const Step& step);
  // Waits for the next job to end and measures its archive in its folder; false when none was
  // under way.
  bool TakeNextEnd();
  // Every job under way ends and everything is told.
  void FinishUnderWay();
  // The steps after the last archive whose job started, taken out of the queue.
  std::deque<Step> TakeStepsAfterLastJob();
  // A stop: the jobs under way end and are told, and nothing the walk met after them.
  void StopAfterLastJob();

  RunContext& p_;
  WalkReport& report_;
  CommandJobs* jobs_;
  std::deque<Step> steps_;
};

}  // namespace dkl
