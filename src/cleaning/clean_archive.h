// Cleaning one archive through the outside programs, measured before and after: a plan
// (archive_plan.h), its run, and the outcome, a value from which the report is told what
// happened. The walk runs the same three steps, its commands run as a job where the machine has
// jobs (walk_queue.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleaning/archive_plan.h"
#include "cleaning/command_failure.h"
#include "platform/children.h"
#include "platform/text.h"

namespace dkl {

class CleanReport;
struct RunContext;

// What the commands of a plan came to, the archive measured again.
struct CleanOutcome {
  std::array<std::optional<CommandRun>, 3> commands;  // each command's end; none for none run
  Measured after;  // gone or renamed by its commands, it counts as 0 bytes
  // What the commands recorded they did (archive_record.h); nothing when it is not known.
  std::optional<std::vector<std::string>> record;
};

// Runs the planned commands one after the other in the current directory, as the program waits,
// and measures the archive again.
CleanOutcome RunPlan(RunContext& p, const ArchivePlan& plan);

// The outcome of a plan whose commands ran as a job that has ended, the archive not yet measured
// again (counted as not opened until it is: MeasureArchive, in the job's folder).
CleanOutcome JobOutcome(RunContext& p, const ArchivePlan& plan, const JobEnd& end);

// Tells the report the archive's start, counted as one more archive of the run and its size
// before added; or, when it did not open, that it was not processed, counted as not cleaned.
void TellPlanned(RunContext& p, CleanReport& report, const ArchivePlan& plan);

// Tells the report what the commands of a plan that opened came to: the reasons of those that
// failed (counted as not cleaned), the size after (added to the run's bytes after), the record.
void TellOutcome(RunContext& p, CleanReport& report, const ArchivePlan& plan,
                 const CleanOutcome& outcome);

// Cleans the archive `name` (relative to the current directory; ".ZIP" is added when it holds
// no dot) that lies in `directory` ("\" for the root, empty for one archive alone): plans it,
// tells its start, runs its commands and tells their outcome.
void CleanArchive(RunContext& p, CleanReport& report, const Text<>& directory, Text<> name,
                  ArchiveNameFrom from);

}  // namespace dkl
