#include "cleaning/walk_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "cleaning/left_out.h"
#include "platform/current_directory.h"
#include "platform/runtime.h"
#include "state/run_context.h"

namespace dkl {

WalkQueue::WalkQueue(RunContext& p, WalkReport& report)
    : p_(p), report_(report), jobs_(p.machine.children().Jobs()) {}

WalkQueue::~WalkQueue() {
  if (jobs_ == nullptr) return;
  while (jobs_->UnderWay() && jobs_->WaitForEnd()) {
  }
}

void WalkQueue::FolderEntered(const Text<>& path) {
  steps_.emplace_back(FolderStep{path});
  TellReady();
}

void WalkQueue::LeftOut(LeftOutKind kind, std::string dos_path,
                        std::optional<std::string> host_path, std::string reason) {
  steps_.emplace_back(
      LeftOutStep{kind, std::move(dos_path), std::move(host_path), std::move(reason)});
  TellReady();
}

void WalkQueue::Clean(const Text<>& directory, const Text<>& name) {
  const OperationScope scope(p_.runtime, "CleanArchive");
  // Nothing is ever held without jobs: the archive is cleaned and told at once.
  if (jobs_ == nullptr) return CleanArchive(p_, report_, directory, name, ArchiveNameFrom::kSearch);

  // Another name of a file whose commands are under way waits for them; a stop asked while the
  // walk waited stops it before the next archive, as between two archives.
  bool waited = false;
  while ((!jobs_->HasRoom() || jobs_->Edits(name.str())) && TakeNextEnd()) waited = true;
  if (waited) PollStop();

  ArchivePlan plan = PlanArchive(p_, directory, name, ArchiveNameFrom::kSearch);
  steps_.emplace_back(StartedStep{plan});
  // Told before its job starts when nothing before it waits.
  TellReady();
  if (!plan.opened()) return;
  const DosResult<Bytes> folder = FullCurrentDirectory(p_.machine.files());
  const JobId job = jobs_->Start(plan.name.str(), JobCommands(plan));
  steps_.emplace_back(OutcomeStep{std::move(plan), folder.ok() ? folder.value : Bytes(), job, {}});
}

void WalkQueue::PollStop() {
  bool stop = false;
  try {
    stop = report_.StopRequested();
  } catch (const ProgramEnd&) {
    StopAfterLastJob();
    throw;
  }
  if (!stop) return;
  StopAfterLastJob();
  report_.WalkAborted();
}

void WalkQueue::Finish() {
  if (jobs_ == nullptr || !jobs_->UnderWay()) return;
  std::deque<Step> rest = TakeStepsAfterLastJob();
  FinishUnderWay();
  PollStop();
  steps_ = std::move(rest);
  TellReady();
}

std::deque<WalkQueue::Step> WalkQueue::TakeStepsAfterLastJob() {
  auto last = std::find_if(steps_.rbegin(), steps_.rend(), [](const Step& step) {
    return std::holds_alternative<OutcomeStep>(step);
  });
  const auto first_after = last.base();
  std::deque<Step> rest(std::make_move_iterator(first_after),
                        std::make_move_iterator(steps_.end()));
  steps_.erase(first_after, steps_.end());
  return rest;
}

void WalkQueue::StopAfterLastJob() {
  // The one-at-a-time walk stops right after the archive under way: what the walk met after
  // the last job it started is not told.
  TakeStepsAfterLastJob();
  FinishUnderWay();
}

bool WalkQueue::TakeNextEnd() {
  std::optional<EndedJob> ended = jobs_->WaitForEnd();
  if (!ended) return false;
  for (Step& step : steps_) {
    auto* archive = std::get_if<OutcomeStep>(&step);
    if (archive == nullptr || archive->job != ended->id) continue;
    archive->job.reset();
    CleanOutcome outcome = JobOutcome(p_, archive->plan, ended->end);
    // Measured at once, in the archive's folder, wherever the walk has gone meanwhile; a folder
    // gone meanwhile leaves it unmeasured, as an archive that did not open after.
    Files& files = p_.machine.files();
    const DosResult<Bytes> here = FullCurrentDirectory(files);
    const bool elsewhere = !archive->folder.empty() && here.ok() && here.value != archive->folder;
    if (!elsewhere || ChangeCurrentDirectory(files, archive->folder) == dos_error::kNone) {
      outcome.after = MeasureArchive(p_, archive->plan.name);
      if (elsewhere) ChangeCurrentDirectory(files, here.value);
    }
    archive->outcome = std::move(outcome);
    break;
  }
  TellReady();
  return true;
}

void WalkQueue::FinishUnderWay() {
  while (jobs_ != nullptr && TakeNextEnd()) {
  }
  TellReady();
}

void WalkQueue::TellReady() {
  while (!steps_.empty()) {
    const auto* archive = std::get_if<OutcomeStep>(&steps_.front());
    if (archive != nullptr && !archive->outcome) return;
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    Tell(step);
  }
}

void WalkQueue::Tell(const Step& step) {
  // Each step names the operation the one-at-a-time walk tells it in.
  if (const auto* folder = std::get_if<FolderStep>(&step)) {
    const OperationScope scope(p_.runtime, "WalkDrive");
    report_.FolderEntered(folder->path);
  } else if (const auto* left_out = std::get_if<LeftOutStep>(&step)) {
    const OperationScope scope(p_.runtime, "WalkDrive");
    NameLeftOut(p_, report_, left_out->kind, left_out->dos_path, left_out->host_path,
                left_out->reason);
  } else if (const auto* started = std::get_if<StartedStep>(&step)) {
    const OperationScope scope(p_.runtime, "CleanArchive");
    TellPlanned(p_, report_, started->plan);
  } else if (const auto* archive = std::get_if<OutcomeStep>(&step)) {
    const OperationScope scope(p_.runtime, "CleanArchive");
    TellOutcome(p_, report_, archive->plan, *archive->outcome);
  }
}

}  // namespace dkl
