#include "report/plain_lines_report.h"

#include <string>

#include "platform/cp437.h"
#include "platform/current_directory.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "report/closing_line.h"
#include "report/final_report.h"
#include "screen/number_text.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

// A grouped number without the blanks that fill its field.
std::string Trimmed(const Text<>& grouped) {
  std::string text(grouped.view());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

void PlainLinesReport::WriteLine(std::string_view text) {
  p_.machine.streams().WriteOutputLine(Cp437ToUtf8(text));
}

void PlainLinesReport::WalkStarted() {
  walking_ = true;
  WalkForm::WalkStarted();
}

void PlainLinesReport::ShowProgress(const std::string& line) {
  if (keeps_log_) p_.machine.streams().ShowProgress(line);
}

void PlainLinesReport::ShowField(StatusFieldCode code, const Text<>& value) {
  if (code == StatusFieldCode::kFolder) folder_ = p_.run.DriveText + value;
  // The saving as of the last archive done: the bytes before grow first, when one starts.
  if (code == StatusFieldCode::kBytesAfter) saved_ = Saving(p_.totals);
  const int64_t count = p_.totals.ArchiveCount;
  ShowProgress("deklutr: " + std::string(NumberToText(count).view()) +
               (count == 1 ? " archive, " : " archives, ") +
               Trimmed(GroupDigits(NumberToText(saved_))) + " bytes saved, " +
               Cp437ToUtf8(folder_.view()));
}

void PlainLinesReport::NoteArchive(const ArchiveOutcome& outcome) {
  p_.machine.streams().WriteOutputLine(
      ArchiveLine(outcome, p_.machine.files().HostPathOf(outcome.dos_path)));
}

void PlainLinesReport::ArchiveRecorded(const ReportedArchive&,
                                       const std::vector<std::string>& lines) {
  for (const std::string& line : lines) p_.machine.streams().WriteOutputLine(line);
}

void PlainLinesReport::NoteLeftOut(const LeftOutItem& item) {
  p_.machine.streams().WriteOutputLine(LeftOutLine(item.dos_path, item.host_path, item.reason));
}

void PlainLinesReport::WalkEnded() {
  {
    const OperationScope scope(p_.runtime, "FinalReport");
    EndUnreported();
    walking_ = false;
    ShowProgress({});
    // The report goes to the log and, as its three lines there, to standard output. A failed
    // log write ends the run after them, as it does after the report box.
    const ReportLines lines = MakeReportLines(p_.totals);
    if (keeps_log_) AppendReportToLog(p_, lines);
    WriteLine(lines.count.view());
    WriteLine(("    " + lines.after).view());
    WriteLine(("    " + lines.saving).view());
    p_.runtime.CheckIo();
  }
  if (!keeps_log_) {
    p_.machine.streams().WriteOutputLine(PreviewClosingLine(p_));
    if (const auto writer = PreviewWriterLine(p_)) p_.machine.streams().WriteOutputLine(*writer);
    return;
  }
  if (const auto closing = WalkClosingLine(p_)) WriteLine(*closing);
}

void PlainLinesReport::WriteAbortLine() {
  if (!walking_) return;
  walking_ = false;
  ShowProgress({});
  WriteLine(kAbortLine);
}

void PlainLinesReport::WalkAborted() {
  const OperationScope scope(p_.runtime, "AbortRun");
  EndUnreported();
  // Nobody sees a prompt: the log and the lines say it, and no key is waited for. A failed
  // write ends the run here, as at the prompt on the screen.
  LogAbort();
  WriteAbortLine();
  EndAborted();
}

void PlainLinesReport::PreviewFolderFull(const ReportedArchive&, int64_t size) {
  EndUnreported();
  walking_ = false;
  EndPreviewWithoutRoom(p_, size);
}

void PlainLinesReport::WalkEndedBySignal() {
  WalkForm::WalkEndedBySignal();
  WriteAbortLine();
}

}  // namespace dkl
