// The ends of a walk around the processed-files log: preparing the log, the abort and the final
// report.
#pragma once

#include <cstdint>

namespace dkl {

struct Program;

// Makes the root of the walked drive current and makes sure the log exists there; ends the
// program with 25 when the drive cannot be entered or must not be walked (the host's whole root),
// 41 when another run is walking the drive (before anything is written), or 20 when the log
// cannot be made.
void PrepareLog(Program& p);

inline constexpr uint8_t kDriveWalkedElsewhereExitCode = 41;

// Esc during the walk: covers the panels, notes the abort in the log, waits for a key and ends
// the program with exit code 1. Off the screen it writes the abort line instead of waiting.
[[noreturn]] void AbortRun(Program& p);

// Shows the run's totals in the report box and appends them to the log; off the screen, writes
// the log's three report lines on standard output instead of the box.
void FinalReport(Program& p);

// Off the screen, once per walk that has started and not reported: takes the progress line away
// and writes the log's abort line on standard output. For Esc, and for a run ended by a signal.
void WritePlainAbortLine(Program& p);

// A run ended by Ctrl-C or a signal (exit code 255): a walk under way, which stops only at an
// archive's end, gets the abort block in its log as after Esc, and the plain abort line.
void NoteWalkEndedBySignal(Program& p);

}  // namespace dkl
