#include "cleaning/plain_lines_report.h"

#include <string>

#include "cleaning/closing_line.h"
#include "cleaning/final_report.h"
#include "platform/cp437.h"
#include "platform/current_directory.h"
#include "program/fatal_exit.h"
#include "program/program.h"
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

void PlainLinesReport::ShowField(StatusFieldCode code, const Text<>& value) {
  if (code == StatusFieldCode::kFolder) folder_ = p_.run.DriveText + value;
  if (code == StatusFieldCode::kBytesAfter) {
    saved_ = static_cast<int64_t>(static_cast<uint64_t>(p_.totals.BytesBefore) -
                                  static_cast<uint64_t>(p_.totals.BytesAfter));
  }
  const int64_t count = p_.totals.ArchiveCount;
  const std::string line = "deklutr: " + std::string(NumberToText(count).view()) +
                           (count == 1 ? " archive, " : " archives, ") +
                           Trimmed(GroupDigits(NumberToText(saved_))) + " bytes saved, " +
                           Cp437ToUtf8(folder_.view());
  p_.machine.streams().ShowProgress(line);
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
    p_.machine.streams().ShowProgress({});
    // The report goes to the log and, as its three lines there, to standard output. A failed
    // log write ends the run after them, as it does after the report box.
    const ReportLines lines = MakeReportLines(p_.totals);
    AppendReportToLog(p_, lines);
    WriteLine(lines.count.view());
    WriteLine(("    " + lines.after).view());
    WriteLine(("    " + lines.saving).view());
    p_.runtime.CheckIo();
  }
  if (const auto closing = WalkClosingLine(p_)) WriteLine(*closing);
}

void PlainLinesReport::WriteAbortLine() {
  if (!walking_) return;
  walking_ = false;
  p_.machine.streams().ShowProgress({});
  WriteLine(kAbortLine);
}

void PlainLinesReport::WalkAborted() {
  const OperationScope scope(p_.runtime, "AbortRun");
  EndUnreported();
  // Nobody sees a prompt: the log and the lines say it, and no key is waited for.
  AppendAbortBlock(p_);
  p_.runtime.CheckIo();  // a failed write ends the run here, as at the prompt on the screen
  WriteAbortLine();
  ReturnToStartDirectory(p_.runtime, p_.run.StartDirectory.str());
  SetWindow(p_, 1, 1, 80, 25);
  FatalExit(p_, kUserAbortedExitCode, " User aborted processing.");
}

void PlainLinesReport::WalkEndedBySignal() {
  WalkForm::WalkEndedBySignal();
  WriteAbortLine();
}

}  // namespace dkl
