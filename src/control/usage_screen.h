#pragma once

#include <cstdint>

#include "platform/exit_codes.h"

namespace dkl {

struct Program;

// Writes the usage text from the cursor and ends the program with `exit_code`: 0 when the
// program was started without arguments, kWrongCommandLineExitCode for a command line that makes
// no run (no recognised option, /s without a name, /a with /s), which a script can tell from
// success.
[[noreturn]] void UsageScreen(Program& p, uint8_t exit_code);

// --help, -h or /?: the usage text, then how drives and the lists are set on Linux with the
// source of the lists in effect now; exit code 0.
[[noreturn]] void HelpScreen(Program& p);

// --version: "deklutr" and the package's version; exit code 0.
[[noreturn]] void VersionLine(Program& p);

}  // namespace dkl
