/*
 * Runs a walk on the status screen from drawing it to the last key press. The panels are drawn
 * first, field values then go into them as events arrive, and the walk finishes through either the
 * normal end or the abort. Both ends mark the walk as told before they write anything more, then
 * wait for a key.
 */
#include "report/status_screen_report.h"

#include "platform/current_directory.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "report/closing_line.h"
#include "report/final_report.h"
#include "screen/colour_table.h"
#include "screen/furniture.h"
#include "screen/text_console.h"

namespace dkl {

void StatusScreenReport::WalkPrepared() {
  DrawStatusScreen(p_, p_.run);
}

void StatusScreenReport::WalkStarted() {
  SetCursorVisible(p_, false);
  // The base call marks the walk unreported; without it a signal would leave no abort block in the
  // log.
  WalkForm::WalkStarted();
}

void StatusScreenReport::ShowField(StatusFieldCode code, const Text<>& value) {
  ShowStatusField(p_, p_.run.DriveText, code, value);
}

void StatusScreenReport::WalkEnded() {
  // An empty value blanks the name and size, but the folder field keeps the drive text, which
  // precedes any value.
  for (const StatusFieldCode code :
       {StatusFieldCode::kFolder, StatusFieldCode::kArchiveName, StatusFieldCode::kArchiveSize}) {
    ShowStatusField(p_, p_.run.DriveText, code, Text<>());
  }
  EndUnreported();
  FinalReport(p_);
  SelectColour(p_, ColourIndex::kPrompt);
  WriteAt(p_, 18, 22, " Finished processing - hit any key to exit ");
  GetKey(p_);
  SelectColour(p_, ColourIndex::kNormal);
  ClearWindow(p_);
  SetCursorVisible(p_, true);
  // Beside the screen: it stands after the screen is given back.
  if (const auto closing = WalkClosingLine(p_)) p_.machine.streams().WriteErrorLine(*closing);
}

void StatusScreenReport::WalkAborted() {
  const OperationScope scope(p_.runtime, "AbortRun");
  EndUnreported();
  CoverPanels(p_);
  AppendAbortBlock(p_);
  SelectColour(p_, ColourIndex::kPrompt);
  // The window is the covered rectangle, so this stands on screen row 23.
  WriteAt(p_, 18, 18, " User aborted process - hit any key to exit ");
  GetKey(p_);
  EndAborted();
}

}  // namespace dkl
