// A walk whose archives' commands run as jobs beside it: in front of the walk's form, it holds
// each event that comes after an archive still under way until that archive's own events have
// been told, so the form hears the one-at-a-time walk's events in the one-at-a-time walk's
// order, with the same totals. Esc, a signal and the walk's end wait for the archives under way
// and tell their events first.
#pragma once

#include <deque>
#include <functional>

#include "cleaning/archive_jobs.h"
#include "cleaning/walk_report.h"

namespace dkl {

struct RunContext;

class OrderedWalkReport final : public WalkReport, public ArchiveJobs {
 public:
  OrderedWalkReport(RunContext& p, WalkReport& form, CommandJobs& jobs)
      : p_(p), form_(form), jobs_(jobs) {}
  // Waits for the jobs still under way (a run ending on an error), telling nothing more.
  ~OrderedWalkReport() override;
  OrderedWalkReport(const OrderedWalkReport&) = delete;
  OrderedWalkReport& operator=(const OrderedWalkReport&) = delete;

  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason) override;
  void MeasuredBefore(const ReportedArchive& archive, int64_t size) override;
  void ArchiveStarted(const ReportedArchive& archive) override;
  void ArchiveNotCleaned(const ReportedArchive& archive, std::string_view reasons) override;
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after, bool after_opened,
                   std::string_view reasons) override;
  void ArchiveRecorded(const ReportedArchive& archive,
                       const std::vector<std::string>& lines) override;
  // In its place, so what came before it is told first.
  void PreviewFolderFull(const ReportedArchive& archive, int64_t size) override;
  // Told at once: the form shows the archive most recently started.
  void ArchiveUnderWay(const ReportedArchive& archive, int64_t size) override;
  ArchiveJobs* Jobs() override { return this; }
  void OwnListPassedOver(std::string_view dos_path, std::string_view reason) override;

  void WalkPrepared() override;
  void WalkStarted() override;
  void FolderEntered(const Text<>& path) override;
  void LeftOut(const LeftOutItem& item) override;
  // Esc as the form reads it; a signal the form ends the run on lets the archives under way end
  // and tells their events first.
  bool StopRequested() override;
  // After the archives under way, Esc or a signal that came meanwhile still aborts the walk, as
  // it would have after the last archive.
  void WalkEnded() override;
  [[noreturn]] void WalkAborted() override;
  void WalkEndedBySignal() override;

  void WaitForPlace(const Text<>& name) override;
  void Start(const Text<>& name, std::vector<JobCommand> commands, std::function<void()> measure,
             std::function<void(const JobEnd&)> tell) override;

 private:
  // An event, or an archive's events once its job has ended.
  struct Step {
    std::function<void()> tell;
    bool ready = true;
  };

  // Tells the event now when nothing is held before it, else holds it in its place.
  void Tell(std::function<void()> tell);
  // Tells the held steps from the first on, as far as they are ready.
  void TellReady();
  // Waits for every job under way and tells all that was held.
  void FinishUnderWay();

  RunContext& p_;
  WalkReport& form_;
  CommandJobs& jobs_;
  std::deque<Step> held_;
  bool telling_ = false;  // a held step is being told: its events go to the form at once
  bool closing_ = false;  // the run ends on an error: jobs that end are not measured
};

}  // namespace dkl
