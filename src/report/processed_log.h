// The processed-files log DEKLUTR.FLS in the root of the walked drive.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/text.h"

namespace dkl {

struct RunContext;

// DriveText followed by "\DEKLUTR.FLS".
Text<> LogPath(const RunContext& p);

enum class LogCheck { kAtOnce, kPending };

// Appends the lines (each ended by CR LF) through the log's one handle (RunContext::log), after
// cutting an end-of-file mark in its tail as an append does. kAtOnce ends the program at a
// failure; kPending leaves it pending, so the next checked output ends the program. A log that
// is there but may not be written fails here with the error of its open.
void AppendToLog(RunContext& p, std::initializer_list<std::string_view> lines, LogCheck check);

// Replaces the log's last line, when it is `line`, by `amended` (which starts with it); when
// something else was written after it, `amended` is appended as a line of its own. A failure
// ends the program at once.
void AmendLogLine(RunContext& p, std::string_view line, std::string_view amended);

}  // namespace dkl
