/*
 * Keeps a queue of steps between the walk and the form. Start queues an unready step for an
 * archive, and the callback at its job's end fills in what to tell and marks it ready. Events that
 * come while anything is queued wait behind it as closures, and TellReady tells from the front up
 * to the first unready step. Closures run later, so they hold copies of the event's arguments. The
 * walk's end and its aborts drain the queue through FinishUnderWay before the form hears of them.
 */
#include "cleaning/ordered_walk_report.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/current_directory.h"
#include "state/run_context.h"

namespace dkl {

OrderedWalkReport::~OrderedWalkReport() {
  // Set before collecting, so the callbacks return before measuring. They use this object and
  // steps in held_, so the jobs must end before either is destroyed.
  closing_ = true;
  while (jobs_.UnderWay()) jobs_.Collect(true);
}

void OrderedWalkReport::Tell(std::function<void()> tell) {
  if (telling_ || held_.empty()) {
    tell();
    return;
  }
  held_.push_back({std::move(tell), true});
}

// If archives A and B are under way and B ends first, B's step is ready but stays behind A's; once
// A's is ready, one call tells A, the events queued between them, then B. A call made while a step
// is being told does nothing, which keeps the order.
void OrderedWalkReport::TellReady() {
  while (!telling_ && !held_.empty() && held_.front().ready) {
    // Moved out first, because pop_front destroys the step.
    const std::function<void()> tell = std::move(held_.front().tell);
    held_.pop_front();
    // The step's own events come back through Tell and must go straight to the form; queued, they
    // would land behind later steps. Told clears the flag even when telling throws.
    telling_ = true;
    struct Told {
      bool& telling;
      ~Told() { telling = false; }
    } told{telling_};
    tell();
  }
}

void OrderedWalkReport::FinishUnderWay() {
  while (jobs_.UnderWay()) jobs_.Collect(true);
  TellReady();
}

void OrderedWalkReport::ArchiveNotProcessed(const ReportedArchive& archive,
                                            std::string_view reason) {
  if (telling_ || held_.empty()) {
    form_.ArchiveNotProcessed(archive, reason);
    return;
  }
  // The open's failure is pending for the form to take: held with the event, it is pending again
  // when the event is told.
  const uint16_t failure = p_.runtime.TakeIoResult();
  // The reason is copied because the view may not outlive this call.
  held_.push_back({[this, archive, reason = std::string(reason), failure] {
                     p_.runtime.SetIoResult(failure);
                     form_.ArchiveNotProcessed(archive, reason);
                   },
                   true});
}

void OrderedWalkReport::MeasuredBefore(const ReportedArchive& archive, int64_t size) {
  Tell([this, archive, size] { form_.MeasuredBefore(archive, size); });
}

void OrderedWalkReport::ArchiveStarted(const ReportedArchive& archive) {
  Tell([this, archive] { form_.ArchiveStarted(archive); });
}

void OrderedWalkReport::ArchiveNotCleaned(const ReportedArchive& archive,
                                          std::string_view reasons) {
  Tell([this, archive, reasons = std::string(reasons)] {
    form_.ArchiveNotCleaned(archive, reasons);
  });
}

void OrderedWalkReport::ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                                    bool after_opened, std::string_view reasons) {
  Tell([this, archive, before, after, after_opened, reasons = std::string(reasons)] {
    form_.ArchiveDone(archive, before, after, after_opened, reasons);
  });
}

void OrderedWalkReport::ArchiveRecorded(const ReportedArchive& archive,
                                        const std::vector<std::string>& lines) {
  Tell([this, archive, lines] { form_.ArchiveRecorded(archive, lines); });
}

void OrderedWalkReport::PreviewFolderFull(const ReportedArchive& archive, int64_t size) {
  Tell([this, archive, size] { form_.PreviewFolderFull(archive, size); });
}

void OrderedWalkReport::ArchiveUnderWay(const ReportedArchive& archive, int64_t size) {
  form_.ArchiveUnderWay(archive, size);
}

void OrderedWalkReport::WalkPrepared() {
  form_.WalkPrepared();
}

void OrderedWalkReport::WalkStarted() {
  form_.WalkStarted();
}

void OrderedWalkReport::FolderEntered(const Text<>& path) {
  Tell([this, path] { form_.FolderEntered(path); });
}

void OrderedWalkReport::LeftOut(const LeftOutItem& item) {
  Tell([this, kind = item.kind, dos_path = std::string(item.dos_path), host_path = item.host_path,
        reason = std::string(item.reason)] {
    form_.LeftOut({kind, dos_path, host_path, reason});
  });
}

void OrderedWalkReport::OwnListPassedOver(std::string_view dos_path, std::string_view reason) {
  Tell([this, dos_path = std::string(dos_path), reason = std::string(reason)] {
    form_.OwnListPassedOver(dos_path, reason);
  });
}

bool OrderedWalkReport::StopRequested() {
  try {
    return form_.StopRequested();
  } catch (const ProgramEnd&) {
    // The exception ends the run, so the queue is drained before it goes on.
    FinishUnderWay();
    throw;
  }
}

void OrderedWalkReport::WalkEnded() {
  if (jobs_.UnderWay()) {
    FinishUnderWay();
    // Asked again because the wait may have been long; WalkAborted does not return, so an aborted
    // walk never reaches the form's WalkEnded.
    if (StopRequested()) WalkAborted();
  }
  // With no job under way the branch above is skipped, yet ready steps may still be queued.
  TellReady();
  form_.WalkEnded();
}

void OrderedWalkReport::WalkAborted() {
  FinishUnderWay();
  form_.WalkAborted();
  std::abort();  // never reached: the form's abort ends the run
}

void OrderedWalkReport::WalkEndedBySignal() {
  FinishUnderWay();
  form_.WalkEndedBySignal();
}

void OrderedWalkReport::WaitForPlace(const Text<>& name) {
  const bool waited = jobs_.WaitForPlace(name.str());
  TellReady();
  // Only a real wait calls for another look at the keyboard.
  if (waited && StopRequested()) WalkAborted();
}

void OrderedWalkReport::Start(const Text<>& name, std::vector<JobCommand> commands,
                              std::function<void()> measure,
                              std::function<void(const JobEnd&)> tell) {
  const DosResult<Bytes> folder = FullCurrentDirectory(p_.machine.files());
  // Queued before the job starts, since the callback writes to this step, and so that later events
  // line up behind it.
  held_.push_back({{}, false});
  Step& step = held_.back();  // a deque keeps its elements where they are as it grows and shrinks
  jobs_.Start(name.str(), std::move(commands),
              [this, &step, folder, measure = std::move(measure),
               tell = std::move(tell)](const JobEnd& end) {
                step.tell = [tell, end] { tell(end); };
                step.ready = true;
                // By here the step is already ready; only the measuring is skipped.
                if (closing_) return;
                // Measured at once, in the archive's folder, wherever the walk has gone meanwhile.
                const DosResult<Bytes> here = FullCurrentDirectory(p_.machine.files());
                const bool elsewhere = folder.ok() && here.ok() && here.value != folder.value;
                // A folder gone meanwhile leaves the archive unmeasured: not opened after.
                if (elsewhere && ChangeCurrentDirectory(p_.machine.files(), folder.value) != 0) {
                  return;
                }
                measure();
                // Puts the walk back in the folder it had reached, as its own steps depend on the
                // current directory.
                if (elsewhere) ChangeCurrentDirectory(p_.machine.files(), here.value);
              });
  // Tells whatever is ready by now at the front of the queue.
  TellReady();
}

}  // namespace dkl
