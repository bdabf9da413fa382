// The ends of a walk around the processed-files log: preparing the log, the abort block and the
// final report, as the walk's report forms (walk_form.h) use them.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace dkl {

struct Program;
struct RunContext;
struct RunTotals;
struct Screen;

// Makes the root of the walked drive current and makes sure the log exists there; ends the
// program with 25 when the drive cannot be entered or must not be walked (the host's whole root),
// 41 when another run is walking the drive (before anything is written), or 20 when the log
// cannot be made.
void PrepareLog(Program& p);
// PrepareLog without the log (a preview writes none): the drive's root made current, and the
// drive held for this run, with the same ends.
void EnterWalkedDrive(Program& p);

inline constexpr const char* kAbortLine = " ***** User aborted process *****";

// The abort line between two empty lines at the log's end; a failure stays pending.
void AppendAbortBlock(RunContext& p);

// The report's three lines as the screen shows them; the log indents the last two by four.
struct ReportLines {
  Text<> count;
  Text<> after;
  Text<> saving;
};

ReportLines MakeReportLines(const RunTotals& totals);

// The report block at the log's end; a failure stays pending.
void AppendReportToLog(RunContext& p, const ReportLines& lines);

// The backdrop over everything of the status screen below the title area.
void CoverPanels(Screen& s);

// Shows the run's totals in the report box and appends them to the log.
void FinalReport(Program& p);

}  // namespace dkl
