/*
 * Writes fixed screens line by line through WriteLine and ends the program by throwing ProgramEnd,
 * which RunProgram turns into the exit code. Control never comes back to the caller, so nothing
 * placed after a call to one of these screens would run. The usage and help screens share one
 * block of text, and the help adds its Linux section below it.
 */
#include "control/usage_screen.h"

#include <string>

#include "config/list_sources.h"
#include "platform/cp437.h"
#include "program/program.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

void WriteUsageText(Program& p) {
  // The title needs a name of its own: the array below holds only views, and a temporary would be
  // gone before the loop reads it.
  const Text<> title = " DEKLUTR.EXE - Zipscrubber - Ver. " + p.run.VersionText;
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
}

}  // namespace

void UsageScreen(Program& p, uint8_t exit_code) {
  const OperationScope scope(p.runtime, "UsageScreen");
  WriteUsageText(p);
  throw ProgramEnd{exit_code};
}

// The row budget is tight: 16 shared lines, 5 on Linux, the "Now" line and 2 closing lines make
// 24, if none wraps. On a 25-row screen one more line would scroll the title away.
void HelpScreen(Program& p) {
  const OperationScope scope(p.runtime, "HelpScreen");
  WriteUsageText(p);
  const std::string_view lines[] = {
      " On Linux:",
      "   DEKLUTR_DRIVE_L=/folder mounts a folder as drive L: (C: is / unless set).",
      "   The lists come from DEKLUTR_LISTS=/folder, else the folder /i stored, else",
      "   $XDG_CONFIG_HOME/deklutr/ (~/.config/deklutr/), else $XDG_CONFIG_DIRS",
      "   (/etc/xdg/deklutr/) when it holds DEKLUTR.LST, else the current directory.",
  };
  for (const std::string_view line : lines) WriteLine(p, line);
  // Converted because the program's texts are code page 437 bytes; a character without such a byte
  // shows as '?' instead of making the whole line fail.
  const std::string now = "   Now: " + Utf8ToCp437Replacing(ListSourceText(p.run.list_source));
  WriteLine(p, now);
  // The help fills the screen to its last row but one: these two lines say the rest briefly.
  WriteLine(p, "   /p with /a d: or /s previews, changing nothing: preview, read, then clean.");
  WriteLine(p, "   Lines that begin with a tab say what went. --version; man deklutr: the rest.");
  throw ProgramEnd{kDoneExitCode};
}

void VersionLine(Program& p) {
  const OperationScope scope(p.runtime, "VersionLine");
  // The two literals are joined at compile time, so the macro must expand to a string literal.
  WriteLine(p, "deklutr " DEKLUTR_PACKAGE_VERSION);
  throw ProgramEnd{kDoneExitCode};
}

}  // namespace dkl
