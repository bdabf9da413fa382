/*
 * Writes the usage text and throws ProgramEnd with code 0, which RunProgram catches and returns,
 * so callers never continue past it. The version and notice texts must already be set in the run
 * state.
 */
#include "control/usage_screen.h"

#include "screen/program.h"
#include "screen/text_console.h"

namespace dkl {

void UsageScreen(Program& p) {
  const OperationScope scope(p.runtime, "UsageScreen");
  const Text<> title = " DEKLUTR.EXE - Zipscrubber - Ver. " + p.run.VersionText;
  // The array holds views, not copies, so title must be a named variable that outlives the loop
  // below.
  const std::string_view lines[] = {
      title.view(),
      p.run.NoticeText.view(),
      "",
      "",
      "",
      "USAGE: DEKLUTR </i> </a d: or /s filename.ZIP>",
      "",
      "   /i              - user this option alone.  Configures DEKLUTR.EXE",
      "                     with the path to DEKLUTR.LST and DEKLUTR.CMT.",
      "",
      "   /a d:           - All directories on drive d:.",
      "                     do not use with /s command.",
      "",
      "   /s filename.ZIP - the extension ZIP is assumed,",
      "                     do not use with /a command.",
      "",
  };
  for (const std::string_view line : lines) WriteLine(p, line);
  throw ProgramEnd{0};
}

}  // namespace dkl
