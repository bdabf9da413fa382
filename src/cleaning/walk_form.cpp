/*
 * Turns each event of the walk into log lines, status-field values and outcome notes; derived
 * forms decide through ShowField, NoteArchive and NoteLeftOut how the last two appear. An
 * archive's line is logged when it starts and amended if commands fail, and its sizes follow in
 * ArchiveDone. Two flags carry state between events: one hands the name and size fields over to
 * ArchiveUnderWay, the other limits the abort block to an unreported walk.
 */
#include "cleaning/walk_form.h"

#include "cleaning/final_report.h"
#include "cleaning/processed_log.h"
#include "program/program.h"
#include "screen/number_text.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kEsc = 27;

}  // namespace

void WalkForm::ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason) {
  // The pending I/O failure is taken before the log is written, so it cannot be mistaken for a
  // failure of that write.
  p_.runtime.TakeIoResult();
  const std::string said = "not processed: " + std::string(reason);
  AppendToLog(p_, {archive.dos_path + " - " + said}, LogCheck::kAtOnce);
  NoteArchive({archive.dos_path, std::nullopt, std::nullopt, said});
}

void WalkForm::MeasuredBefore(const ReportedArchive&, int64_t size) {
  if (!under_way_shown_) ShowField(StatusFieldCode::kArchiveSize, NumberToText(size));
}

void WalkForm::ArchiveStarted(const ReportedArchive& archive) {
  // Once ArchiveUnderWay has run, the flag stays set, so this event and MeasuredBefore no longer
  // overwrite the name and size it showed.
  if (!under_way_shown_) ShowField(StatusFieldCode::kArchiveName, archive.name);
  ShowField(StatusFieldCode::kArchiveCount, NumberToText(p_.totals.ArchiveCount));
  AppendToLog(p_, {archive.dos_path}, LogCheck::kAtOnce);
}

void WalkForm::ArchiveUnderWay(const ReportedArchive& archive, int64_t size) {
  under_way_shown_ = true;
  ShowField(StatusFieldCode::kArchiveName, archive.name);
  ShowField(StatusFieldCode::kArchiveSize, NumberToText(size));
}

// The log names the archive with the reason at once: its line gets it.
void WalkForm::ArchiveNotCleaned(const ReportedArchive& archive, std::string_view reasons) {
  AmendLogLine(p_, archive.dos_path, archive.dos_path + " - not cleaned: " + std::string(reasons));
}

void WalkForm::ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                           bool after_opened, std::string_view reasons) {
  if (!after_opened) p_.runtime.TakeIoResult();
  ShowField(StatusFieldCode::kBytesBefore, NumberToText(p_.totals.BytesBefore));
  ShowField(StatusFieldCode::kBytesAfter, NumberToText(p_.totals.BytesAfter));
  NoteArchive({archive.dos_path, before, after,
               reasons.empty() ? std::string() : "not cleaned: " + std::string(reasons)});
}

void WalkForm::WalkStarted() {
  unreported_ = true;
}

void WalkForm::FolderEntered(const Text<>& path) {
  ShowField(StatusFieldCode::kFolder, path);
}

void WalkForm::LeftOut(const LeftOutItem& item) {
  AppendToLog(p_, {std::string(item.dos_path) + " - " + std::string(item.reason)},
              LogCheck::kAtOnce);
  NoteLeftOut(item);
}

void WalkForm::OwnListPassedOver(std::string_view dos_path, std::string_view reason) {
  AppendToLog(p_, {std::string(dos_path) + " - not used: " + std::string(reason)},
              LogCheck::kAtOnce);
}

bool WalkForm::StopRequested() {
  // A key is read only when one is waiting, and one per poll: a key other than Esc is consumed and
  // ignored.
  return KeyAvailable(p_) && GetKey(p_) == kEsc;
}

void WalkForm::WalkEndedBySignal() {
  if (!unreported_) return;
  // Cleared before the append, so a second call adds no second block.
  unreported_ = false;
  // The run ends with 255 whatever the log's fate; a failed write only leaves the log short.
  AppendAbortBlock(p_);
  p_.runtime.TakeIoResult();
}

}  // namespace dkl
