#include "cleaning/clean_archive.h"

#include <algorithm>
#include <string_view>

#include "cleaning/archive_record.h"
#include "cleaning/walk_report.h"
#include "platform/edit_record_form.h"
#include "state/run_context.h"

namespace dkl {

namespace {

// Byte counts wrap as 64-bit counters do, never as undefined overflow.
int64_t Add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

CommandRun RunOutcome(uint16_t start_error, ChildEnd end) {
  if (start_error != dos_error::kNone) return CommandRun::NotStarted(start_error);
  return CommandRun::Ended(end);
}

// The reasons of the commands that failed, each once, in the order they came, joined by "; ".
// The bundled tools give their own, one for each of their refusals, in the order they ran.
std::string FailureReasons(const ArchivePlan& plan, const CleanOutcome& outcome) {
  const std::vector<std::string> told = RecordedRefusals(outcome.record);
  std::size_t next_told = 0;
  std::vector<std::string> reasons;
  for (std::size_t i = 0; i < outcome.commands.size(); ++i) {
    if (!outcome.commands[i]) continue;
    std::optional<std::string_view> own;
    if (EndedAsToolRefusal(*outcome.commands[i]) && next_told < told.size()) {
      own = told[next_told++];
    }
    const auto reason =
        FailureReason(static_cast<CleanCommand>(i), plan.tools[i], *outcome.commands[i], own);
    if (reason && std::find(reasons.begin(), reasons.end(), *reason) == reasons.end()) {
      reasons.push_back(*reason);
    }
  }
  std::string text;
  for (const std::string& reason : reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

// A preview's archive this user may not write: the totals stay the real run's, which leaves it as
// it is (or does not open it), and what a writer's clean would save is counted apart.
void TellUnwritable(RunContext& p, CleanReport& report, const ReportedArchive& archive,
                    int64_t before, const std::string& failed, const CleanOutcome& outcome) {
  ++p.shortfall.NotCleaned;
  ++p.shortfall.NotWritable;
  // What the commands that would succeed leave, as on a writer's real run.
  if (const std::optional<int64_t> after = RecordedSize(outcome.record)) {
    p.shortfall.NotWritableSaving = Add64(p.shortfall.NotWritableSaving, before - *after);
  }
  if (archive.unopened) {
    report.ArchiveNotProcessed(archive, failed, 0);
  } else {
    p.totals.BytesAfter = Add64(p.totals.BytesAfter, before);
    report.ArchiveDone(archive, before, before, 0, failed);
  }
  report.ArchiveRecorded(archive, RecordLines(outcome.record));
}

}  // namespace

CleanOutcome RunPlan(RunContext& p, const ArchivePlan& plan) {
  CleanOutcome outcome;
  // The children run under the system's own handlers for errors, Ctrl-Break and Ctrl-C.
  p.runtime.SwapVectors();
  for (std::size_t i = 0; i < plan.commands.size(); ++i) {
    const PlannedCommand& command = plan.commands[i];
    outcome.commands[i] = command.outcome;
    if (!command.run) continue;
    const uint16_t start_error =
        p.machine.children().Execute(command.run->program, command.run->tail);
    outcome.commands[i] = RunOutcome(start_error, start_error == dos_error::kNone
                                                      ? p.machine.children().ChildReturnCode()
                                                      : ChildEnd{});
  }
  p.runtime.SwapVectors();
  outcome.record = KnownRecord(p, p.machine.children().TakeRecord());
  outcome.after = MeasureArchive(p, plan.name);
  return outcome;
}

CleanOutcome JobOutcome(RunContext& p, const ArchivePlan& plan, const JobEnd& end) {
  CleanOutcome outcome;
  std::size_t ran = 0;
  for (std::size_t i = 0; i < plan.commands.size(); ++i) {
    const PlannedCommand& command = plan.commands[i];
    outcome.commands[i] = command.outcome;
    if (!command.run) continue;
    // A command the job never told of ended unknown.
    const JobCommandEnd told =
        ran < end.commands.size() ? end.commands[ran] : JobCommandEnd{0, {0, false, true}};
    ++ran;
    outcome.commands[i] = RunOutcome(told.start_error, told.end);
  }
  outcome.record = KnownRecord(p, end.record);
  outcome.after = {0, dos_error::kPathNotFound, runtime_error::kFileNotOpen};
  return outcome;
}

void TellPlanned(RunContext& p, CleanReport& report, const ArchivePlan& plan) {
  for (const PassedOverList& file : plan.passed_over) {
    report.OwnListPassedOver(file.dos_path, file.reason);
  }
  if (!plan.opened()) {
    ++p.shortfall.NotCleaned;
    report.ArchiveNotProcessed(plan.archive, plan.not_processed, plan.before.failure);
    return;
  }
  // The real run does not open it, nor count it.
  if (plan.archive.unopened) return;
  p.totals.BytesBefore = Add64(p.totals.BytesBefore, plan.before.size);
  report.MeasuredBefore(plan.archive, plan.before.size);
  p.totals.ArchiveCount = Add64(p.totals.ArchiveCount, 1);
  report.ArchiveStarted(plan.archive);
}

void TellOutcome(RunContext& p, CleanReport& report, const ArchivePlan& plan,
                 const CleanOutcome& outcome) {
  const std::string failed = FailureReasons(plan, outcome);
  if (p.run.Preview) {
    // Not the archive's fault, and what the rest of the preview would say could not be trusted.
    const std::vector<std::string> told = RecordedRefusals(outcome.record);
    if (std::find(told.begin(), told.end(), refusal_reason::kPreviewFolderFull) != told.end()) {
      report.PreviewFolderFull(plan.archive, plan.before.size);
    }
    ReportedArchive archive = plan.archive;
    if (archive.unwritable.empty())
      archive.unwritable = RecordedUnwritable(outcome.record).value_or("");
    if (!archive.unwritable.empty()) {
      return TellUnwritable(p, report, archive, plan.before.size, failed, outcome);
    }
  }
  if (!failed.empty()) {
    ++p.shortfall.NotCleaned;
    report.ArchiveNotCleaned(plan.archive, failed);
  }
  // A preview leaves the archive as it was: its size after is the one its working copy was left
  // with.
  int64_t after = outcome.after.size;
  if (p.run.Preview) after = RecordedSize(outcome.record).value_or(after);
  p.totals.BytesAfter = Add64(p.totals.BytesAfter, after);
  report.ArchiveDone(plan.archive, plan.before.size, after, outcome.after.failure, failed);
  report.ArchiveRecorded(plan.archive, RecordLines(outcome.record));
}

void CleanArchive(RunContext& p, CleanReport& report, const Text<>& directory, Text<> name,
                  ArchiveNameFrom from) {
  const OperationScope scope(p.runtime, "CleanArchive");
  const ArchivePlan plan = PlanArchive(p, directory, std::move(name), from);
  TellPlanned(p, report, plan);
  if (!plan.opened()) return;
  TellOutcome(p, report, plan, RunPlan(p, plan));
}

}  // namespace dkl
