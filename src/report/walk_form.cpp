/*
 * Turns walk events into log lines and status field values, and leaves to the derived form how a
 * field or an outcome is shown. An archive's log line is written when it starts and rewritten if
 * its cleaning fails, so the start must come before the failure. One flag, set when the walk
 * starts and cleared when it is reported or aborted, decides whether a signal still adds the abort
 * block.
 */
#include "report/walk_form.h"

#include "platform/current_directory.h"
#include "platform/exit_codes.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "report/final_report.h"
#include "report/processed_log.h"
#include "screen/number_text.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kEsc = 27;

}  // namespace

void WalkForm::ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason,
                                   uint16_t) {
  // In a preview, one this user may not write is followed by what a writer's clean would do.
  const std::string said = archive.unwritable.empty()
                               ? "not processed: " + std::string(reason)
                               : NotCleanedReason(reason, archive.unwritable);
  if (keeps_log_) AppendToLog(p_, {archive.dos_path + " - " + said}, LogCheck::kAtOnce);
  // No sizes are passed, since nothing was measured before and after; the reason stands in their
  // place.
  NoteArchive({archive.dos_path, std::nullopt, std::nullopt, said});
}

void WalkForm::MeasuredBefore(const ReportedArchive&, int64_t size) {
  ShowField(StatusFieldCode::kArchiveSize, NumberToText(size));
}

void WalkForm::ArchiveStarted(const ReportedArchive& archive) {
  ShowField(StatusFieldCode::kArchiveName, archive.name);
  // The running total is shown as it stands at this call, so this archive is included only if the
  // caller has already counted it.
  ShowField(StatusFieldCode::kArchiveCount, NumberToText(p_.totals.ArchiveCount));
  if (keeps_log_) AppendToLog(p_, {archive.dos_path}, LogCheck::kAtOnce);
}

// The log names the archive with the reason at once: its line gets it.
void WalkForm::ArchiveNotCleaned(const ReportedArchive& archive, std::string_view reasons) {
  if (!keeps_log_) return;
  // The line is found by the bare path that ArchiveStarted logged, so both must use the same text.
  AmendLogLine(p_, archive.dos_path, archive.dos_path + " - not cleaned: " + std::string(reasons));
}

void WalkForm::ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after, uint16_t,
                           std::string_view reasons) {
  // These two fields show the run's totals, while the archive's own sizes go to NoteArchive.
  ShowField(StatusFieldCode::kBytesBefore, NumberToText(p_.totals.BytesBefore));
  ShowField(StatusFieldCode::kBytesAfter, NumberToText(p_.totals.BytesAfter));
  NoteArchive({archive.dos_path, before, after, NotCleanedReason(reasons, archive.unwritable)});
}

void WalkForm::WalkStarted() {
  unreported_ = true;
}

void WalkForm::FolderEntered(const Text<>& path) {
  ShowField(StatusFieldCode::kFolder, path);
}

void WalkForm::LeftOut(const LeftOutItem& item) {
  if (keeps_log_) {
    AppendToLog(p_, {std::string(item.dos_path) + " - " + std::string(item.reason)},
                LogCheck::kAtOnce);
  }
  NoteLeftOut(item);
}

void WalkForm::OwnListPassedOver(std::string_view dos_path, std::string_view reason) {
  if (!keeps_log_) return;
  AppendToLog(p_, {std::string(dos_path) + " - not used: " + std::string(reason)},
              LogCheck::kAtOnce);
}

bool WalkForm::StopRequested() {
  // Asking for a waiting key first keeps GetKey from holding up the walk. A key other than Esc is
  // taken and dropped, one for each call.
  return KeyAvailable(p_) && GetKey(p_) == kEsc;
}

void WalkForm::WalkEndedBySignal() {
  if (!unreported_) return;
  // Cleared before the write, so a second call adds no second block.
  unreported_ = false;
  if (!keeps_log_) return;
  // The run ends with 255 whatever the log's fate; a failed write only leaves the log short.
  AppendAbortBlock(p_);
  p_.runtime.TakeIoResult();
}

void WalkForm::LogAbort() {
  if (!keeps_log_) return;
  AppendAbortBlock(p_);
  // Unlike the signal path, which discards the I/O result, a failed write ends the run here.
  p_.runtime.CheckIo();
}

void WalkForm::EndAborted() {
  ReturnToStartDirectory(p_.runtime, p_.run.StartDirectory.str());
  // The window may still be a panel's rectangle, so the whole screen is restored before the
  // closing message.
  SetWindow(p_, 1, 1, 80, 25);
  FatalExit(p_, kUserAbortedExitCode, " User aborted processing.");
}

}  // namespace dkl
