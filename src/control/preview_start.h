// Before any command: whether the commands run the shipped interpreter and tools, which alone
// record what they do and can preview an edit, and the start of a preview (/p).
#pragma once

#include <cstdint>

#include "platform/exit_codes.h"

namespace dkl {

struct Program;

// Sets RecordKnown. A preview with any other interpreter or archiver, or with none (an empty
// COMSPEC), cannot be asked to change nothing: it ends here with kPreviewRefusedExitCode and a
// message, and one line on standard error saying what COMSPEC names.
void CheckOwnTools(Program& p);

// A previewed /s holds the drive of its archive as a walk holds its drive (ends with 41 when
// another run walks it), so no walk cleans the archive under the preview.
void HoldPreviewedArchiveDrive(Program& p);

// Starts the preview's private folder, or ends the run with kPreviewRefusedExitCode when it
// cannot be made; the folder goes when the scope does, whatever ends the run.
class PreviewScope {
 public:
  // A walk's folder lies outside its drive.
  explicit PreviewScope(Program& p);
  ~PreviewScope();
  PreviewScope(const PreviewScope&) = delete;
  PreviewScope& operator=(const PreviewScope&) = delete;

 private:
  Program& p_;
};

}  // namespace dkl
