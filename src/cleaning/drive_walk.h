// The drive walk: every directory of the current drive is collected first, then each is
// searched for archives, which are cleaned one by one.
#pragma once

namespace dkl {

class WalkReport;
struct RunContext;

// Collects the current drive's directories and cleans every "*.ZIP" in each of them, then
// makes StartDirectory current again and frees the list. Tells the report each folder, what it
// leaves out and each archive's clean (walk_report.h); ends with WalkEnded, or with WalkAborted
// when the report says the user asked to stop.
void WalkDrive(RunContext& p, WalkReport& report);

}  // namespace dkl
