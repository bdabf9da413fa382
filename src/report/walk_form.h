// What the walk's forms share: the log DEKLUTR.FLS, written as each event comes (an archive's
// line before its commands, amended with the reason when one fails; a left-out item's line; the
// abort block), unless the walk is a preview, which writes none; the status fields each event
// sets, which the screen shows in their boxes and a plain walk feeds to its progress line; and
// the abort's end. A failure to write the log ends the run at once, in the walk.
#pragma once

#include <optional>
#include <string>

#include "cleaning/walk_report.h"
#include "report/archive_line.h"
#include "screen/status_field.h"

namespace dkl {

struct Program;

class WalkForm : public WalkReport {
 public:
  // `keeps_log` false for a preview.
  explicit WalkForm(Program& p, bool keeps_log = true) : p_(p), keeps_log_(keeps_log) {}

  // An archive that did not open, or one gone after its commands: the walk takes the failure
  // and goes on.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason,
                           uint16_t failure) override;
  void MeasuredBefore(const ReportedArchive& archive, int64_t size) override;
  void ArchiveStarted(const ReportedArchive& archive) override;
  void ArchiveNotCleaned(const ReportedArchive& archive, std::string_view reasons) override;
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                   uint16_t after_failure, std::string_view reasons) override;
  void WalkStarted() override;
  void FolderEntered(const Text<>& path) override;
  void LeftOut(const LeftOutItem& item) override;
  // A line in the log: "D:\SHARE\DEKLUTR.LST - not used: owned by another user"; nothing in a
  // preview.
  void OwnListPassedOver(std::string_view dos_path, std::string_view reason) override;
  // Esc, read from the keyboard the screen's console keeps.
  bool StopRequested() override;
  // The abort block in the log, when the walk had started and not yet reported or aborted.
  void WalkEndedBySignal() override;

 protected:
  // A status field's new value.
  virtual void ShowField(StatusFieldCode code, const Text<>& value) = 0;
  // An archive's outcome and a left-out item, once the log has them.
  virtual void NoteArchive(const ArchiveOutcome& outcome) = 0;
  virtual void NoteLeftOut(const LeftOutItem& item) = 0;

  // The walk is reported or aborted from here on: a signal adds nothing to the log.
  void EndUnreported() { unreported_ = false; }
  // The abort block in the log, a failure to write it ending the run here; nothing in a preview.
  void LogAbort();
  // The abort's end, once the user has been told: the start directory current again, the whole
  // screen the window, and the run ends with 1.
  [[noreturn]] void EndAborted();

  Program& p_;
  const bool keeps_log_;

 private:
  bool unreported_ = false;  // the walk has started its log and not yet reported or aborted
};

}  // namespace dkl
