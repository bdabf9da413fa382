// A walk on the screen: the status screen's fields as each archive goes, the report box at the
// end and a key waited for; the closing line on standard error once the screen is given back.
#pragma once

#include "report/walk_form.h"

namespace dkl {

class StatusScreenReport final : public WalkForm {
 public:
  using WalkForm::WalkForm;

  // Draws the status screen.
  void WalkPrepared() override;
  // Hides the cursor.
  void WalkStarted() override;
  // Clears the folder and archive fields, shows the report box, waits for a key, clears the
  // screen; the closing line goes beside the screen.
  void WalkEnded() override;
  // Covers the panels, notes the abort in the log, waits for a key and ends the run with 1.
  [[noreturn]] void WalkAborted() override;

 private:
  void ShowField(StatusFieldCode code, const Text<>& value) override;
  // The screen shows no line per archive or left-out item: the log names them.
  void NoteArchive(const ArchiveOutcome&) override {}
  void NoteLeftOut(const LeftOutItem&) override {}
};

}  // namespace dkl
