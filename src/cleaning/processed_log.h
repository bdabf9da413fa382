// The processed-files log DEKLUTR.FLS in the root of the walked drive.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/text.h"

namespace dkl {

struct Program;

// Makes the root of the walked drive current and makes sure the log exists there; ends the
// program with 25 when the drive cannot be entered or must not be walked (the host's whole root),
// or 20 when the log cannot be made.
void PrepareLog(Program& p);

// Esc during the walk: covers the panels, notes the abort in the log, waits for a key and ends
// the program with exit code 1.
[[noreturn]] void AbortRun(Program& p);

// Shows the run's totals in the report box and appends them to the log.
void FinalReport(Program& p);

// DriveText followed by "\DEKLUTR.FLS".
Text<> LogPath(const Program& p);

enum class LogCheck { kAtOnce, kPending };

// Opens the log for appending, writes the lines (each ended by CR LF) and closes it. kAtOnce
// ends the program at the first failure; kPending leaves a failure pending, so the rest of the
// block does nothing and the next checked output ends the program.
void AppendToLog(Program& p, std::initializer_list<std::string_view> lines, LogCheck check);

}  // namespace dkl
