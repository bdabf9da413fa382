#include "report/final_report.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "cleaning/command_failure.h"
#include "platform/current_directory.h"
#include "platform/dos_names.h"
#include "platform/text_file.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "report/processed_log.h"
#include "screen/colour_table.h"
#include "screen/direct_video.h"
#include "screen/furniture.h"
#include "screen/number_text.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

Text<> Grouped(int64_t value) {
  return GroupDigits(NumberToText(value));
}

// The report box's inside: 59 columns (screen columns 11 to 69) by 3 rows.
constexpr std::size_t kBoxInside = 59;
constexpr uint8_t kBoxBottomRow = 3;

// A report line from window column `x`, cut where the box's frame begins. On the bottom row the
// last column stays blank: a write into the window's last cell scrolls the box.
void WriteInsideBox(Screen& p, uint8_t x, uint8_t y, std::string_view text) {
  const std::size_t width = y == kBoxBottomRow ? kBoxInside - 1 : kBoxInside;
  if (x > width) return;
  WriteAt(p, x, y, text.substr(0, width - (x - 1)));
}

}  // namespace

ReportLines MakeReportLines(const RunTotals& totals) {
  return {NumberToText(totals.ArchiveCount) + " files processed totaling " +
              Grouped(totals.BytesBefore) + " Bytes.",
          "After DKL processing     " + Grouped(totals.BytesAfter) + " Bytes.",
          "For a savings of         " + Grouped(Saving(totals)) + " Bytes."};
}

void AppendReportToLog(RunContext& p, const ReportLines& lines) {
  const Text<> after = "    " + lines.after;
  const Text<> saving = "    " + lines.saving;
  AppendToLog(p, {"", lines.count.view(), after.view(), saving.view(), ""}, LogCheck::kPending);
}

namespace {

// The log is never written through a symbolic link (it may lead anywhere): the run ends as the
// log's open or first line decides, and the user is told why.
void WarnOfLinkedLog(RunContext& p) {
  for (const FolderLink& link : p.machine.files().LinksIn((p.run.DriveText + "\\").str())) {
    if (DosUpper(link.host_name) == "DEKLUTR.FLS") {
      p.machine.streams().WriteErrorLine(
          "deklutr: " + link.host_path +
          " is a symbolic link; the log is never written through one");
    }
  }
}

std::string LogHostPath(RunContext& p) {
  return p.machine.files().HostPathOf(LogPath(p).str()).value_or(LogPath(p).str());
}

// A log with a second name (a hard link) would carry the walk's lines to a file that may lie
// anywhere, outside the drive too: the run ends before anything is written.
void RefuseSecondNames(Program& p, FileHandle log) {
  const auto names = p.machine.files().FileLinks(log);
  if (names.ok() && names.value == 1) return;
  p.machine.files().CloseFile(log);
  p.machine.streams().WriteErrorLine(
      "deklutr: " + LogHostPath(p) +
      (names.ok() ? " has " + std::to_string(names.value) + " names (hard links)"
                  : " cannot be looked at") +
      "; the log is written only to a file of one name");
  FatalExit(p, kNoLogExitCode, " Could not create file list. Exiting");
}

}  // namespace

void CoverPanels(Screen& s) {
  FillArea(s, 1, 6, 80, 25, s.colours[ColourIndex::kBackdrop]);
}

void AppendAbortBlock(RunContext& p) {
  AppendToLog(p, {"", kAbortLine, ""}, LogCheck::kPending);
}

void EnterWalkedDrive(Program& p) {
  // A drive that stands for the whole host, not mounted by name, is never walked (its /proc,
  // every user's files): refused as a drive that cannot be entered, before anything is written.
  // A drive that cannot be entered (no such letter, its folder gone) comes with the machine's
  // word on how to make it one.
  if (ChangeCurrentDirectory(p.machine.files(), (p.run.DriveText + "\\").str()) !=
      dos_error::kNone) {
    p.machine.files().ExplainDriveNotEntered(p.run.DriveText.str());
    FatalExit(p, kNoDriveExitCode, " Could not log to drive. Exiting");
  }
  if (p.machine.files().RefuseDriveWalk(p.machine.files().CurrentDrive())) {
    FatalExit(p, kNoDriveExitCode, " Could not log to drive. Exiting");
  }
  // Two walks of one drive would interleave their lines in one log and both claim the savings.
  if (!p.machine.files().HoldDriveForWalk(p.machine.files().CurrentDrive())) {
    FatalExit(p, kDriveWalkedElsewhereExitCode, " Drive is being walked by another run. Exiting");
  }
}

void PrepareLog(Program& p) {
  const OperationScope scope(p.runtime, "PrepareLog");
  EnterWalkedDrive(p);
  WarnOfLinkedLog(p);
  Files& files = p.machine.files();
  const Bytes path = LogPath(p).str();
  const auto opened = files.OpenOrCreateFile(path);
  if (opened.ok()) {
    RefuseSecondNames(p, opened.value);
    p.log.handle = opened.value;
    return;
  }
  // A log that is there but may not be written (read-only) passes: its first line meets the
  // open's error, as the walk's writers always have.
  const auto readable = files.OpenFile(path, FileAccess::kRead);
  if (readable.ok()) {
    files.CloseFile(readable.value);
    p.log.unwritable = opened.error;
    return;
  }
  p.machine.streams().WriteErrorLine("deklutr: cannot create " + LogHostPath(p) + ": " +
                                     DosErrorWords(opened.error));
  FatalExit(p, kNoLogExitCode, " Could not create file list. Exiting");
}

void FinalReport(Program& p) {
  const OperationScope scope(p.runtime, "FinalReport");
  const RunTotals& totals = p.totals;
  CoverPanels(p);
  DrawShadowedPanel(
      p, {{10, 10, 70, 14}, ColourIndex::kPanel, " Reporting Screen ", ColourIndex::kValueText});

  const ReportLines lines = MakeReportLines(totals);
  // "files", "After" and "For" line up one column after the count. A count of 7 to 9 digits
  // starts that many columns further left, so its lines still end inside the box; a longer one
  // starts at column 1 and its lines are cut at the frame.
  const std::size_t count_length = NumberToText(totals.ArchiveCount).size();
  const std::size_t shift = std::min<std::size_t>(count_length > 6 ? count_length - 5 : 0, 4);
  const auto count_column = static_cast<uint8_t>(5 - shift);
  const auto words_column = static_cast<uint8_t>(count_column + count_length + 1);
  WriteInsideBox(p, count_column, 1, lines.count.view());
  WriteInsideBox(p, words_column, 2, lines.after.view());
  WriteInsideBox(p, words_column, 3, lines.saving.view());
  SetWindow(p, 1, 1, 80, 25);
  AppendReportToLog(p, lines);
}

}  // namespace dkl
