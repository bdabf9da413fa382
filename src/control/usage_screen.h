#pragma once

#include <cstdint>

namespace dkl {

struct Program;

// A command line that makes no run (no recognised option, /s without a name, /a with /s):
// the usage text, and an exit code a script can tell from success.
inline constexpr uint8_t kWrongCommandLineExitCode = 64;

// Writes the usage text from the cursor and ends the program with `exit_code`: 0 when the
// program was started without arguments, kWrongCommandLineExitCode for a wrong command line.
[[noreturn]] void UsageScreen(Program& p, uint8_t exit_code);

// --help, -h or /?: the usage text, then how drives and the lists are set on Linux with the
// source of the lists in effect now; exit code 0.
[[noreturn]] void HelpScreen(Program& p);

// --version: "deklutr" and the package's version; exit code 0.
[[noreturn]] void VersionLine(Program& p);

}  // namespace dkl
