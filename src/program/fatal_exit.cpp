/*
 * Ends the program by an exception, so callers unwind, once the screen and directory are put back.
 */
#include "program/fatal_exit.h"

#include "platform/current_directory.h"
#include "program/program.h"
#include "screen/colour_table.h"
#include "screen/text_console.h"

namespace dkl {

void FatalExit(Program& p, uint8_t code, std::string_view message) {
  const OperationScope scope(p.runtime, "FatalExit");
  const Text<> text(message);
  SetCursorVisible(p, true);
  SelectColour(p, ColourIndex::kNormal);
  ClearWindow(p);
  ReturnToStartDirectory(p.runtime, p.run.StartDirectory.str());
  // Comes after ClearWindow, which would otherwise wipe the message away.
  WriteLine(p, text.view());
  throw ProgramEnd{code};
}

}  // namespace dkl
