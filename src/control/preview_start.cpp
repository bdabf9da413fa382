/*
 * Settles before any archive is touched whether a preview may run, and holds what it needs.
 * CheckOwnTools needs the options already applied, since it reads Preview; the drive hold serves a
 * previewed single archive, and PreviewScope brackets the commands that follow.
 */
#include "control/preview_start.h"

#include <vector>

#include "platform/dos_names.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "report/final_report.h"

namespace dkl {

void CheckOwnTools(Program& p) {
  const OperationScope scope(p.runtime, "CheckOwnTools");
  const Bytes comspec = p.machine.invocation().GetEnvironment("COMSPEC").value_or(Bytes());
  const bool own =
      !comspec.empty() && p.machine.children().RunsOwnTools(
                              comspec, {p.run.ArchiverCommand.str(), p.run.CompanionCommand.str()});
  // An empty COMSPEC counts as known because no command will run. This is set before the return
  // below, since a normal run goes on with foreign tools.
  p.run.RecordKnown = own || comspec.empty();
  if (!p.run.Preview || own) return;
  p.machine.streams().WriteErrorLine(
      "deklutr: a preview runs only the interpreter and tools shipped with deklutr; COMSPEC " +
      (comspec.empty() ? Bytes("is empty") : "names " + comspec) +
      ": unset it to use the shipped one");
  FatalExit(p, kPreviewRefusedExitCode, " Preview needs DEKLUTR's own tools.  Exiting");
}

void HoldPreviewedArchiveDrive(Program& p) {
  const Text<>& name = p.run.SingleArchiveName;
  Files& files = p.machine.files();
  const char letter = name.empty() ? '\0' : DosUpper(static_cast<char>(name[0]));
  // "d:a.zip" gives drive 3, counted from A as 0; a name without a drive letter falls back to the
  // current drive.
  const bool lettered = name.size() >= 2 && name[1] == ':' && letter >= 'A' && letter <= 'Z';
  const uint8_t drive = lettered ? static_cast<uint8_t>(letter - 'A') : files.CurrentDrive();
  if (!files.HoldDriveForWalk(drive)) {
    FatalExit(p, kDriveWalkedElsewhereExitCode, " Drive is being walked by another run. Exiting");
  }
}

PreviewScope::PreviewScope(Program& p) : p_(p) {
  // A walk passes its drive's root, such as "D:\", and a single archive passes empty text.
  const Bytes walked_root = p.run.WalkMode ? p.run.DriveText.str() + "\\" : Bytes();
  if (!p.machine.children().BeginPreview(walked_root)) {
    FatalExit(p, kPreviewRefusedExitCode, " Could not make a folder for the preview.  Exiting");
  }
}

PreviewScope::~PreviewScope() {
  p_.machine.children().EndPreview();
}

}  // namespace dkl
