// What the walk's two forms share: the log DEKLUTR.FLS, written as each event comes (an
// archive's line before its commands, amended with the reason when one fails; a left-out item's
// line; the abort block), and the status fields each event sets, which the screen shows in
// their boxes and a plain walk feeds to its progress line. A failure to write the log ends the
// run at once, in the walk.
#pragma once

#include <optional>
#include <string>

#include "cleaning/archive_line.h"
#include "cleaning/walk_report.h"
#include "screen/status_field.h"

namespace dkl {

struct Program;

class WalkForm : public WalkReport {
 public:
  explicit WalkForm(Program& p) : p_(p) {}

  // An archive that did not open, or one gone after its commands: the walk takes the failure
  // and goes on.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason) override;
  void MeasuredBefore(const ReportedArchive& archive, int64_t size) override;
  void ArchiveStarted(const ReportedArchive& archive) override;
  // The fields show the archive most recently started from then on, not the one told.
  void ArchiveUnderWay(const ReportedArchive& archive, int64_t size) override;
  void ArchiveNotCleaned(const ReportedArchive& archive, std::string_view reasons) override;
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after, bool after_opened,
                   std::string_view reasons) override;
  void WalkStarted() override;
  void FolderEntered(const Text<>& path) override;
  void LeftOut(const LeftOutItem& item) override;
  // A line in the log: "D:\SHARE\DEKLUTR.LST - not used: owned by another user".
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

  Program& p_;

 private:
  bool unreported_ = false;       // the walk has started its log and not yet reported or aborted
  bool under_way_shown_ = false;  // the name and size fields follow the archives started
};

}  // namespace dkl
