// Cleaning one archive through the outside programs, measured before and after.
#pragma once

#include "platform/text.h"

namespace dkl {

class CleanReport;
struct RunContext;

// Where the archive's name comes from: a name typed on the command line may be a host name that
// a command cannot carry, and goes by its DOS name; a search gives DOS names.
enum class ArchiveNameFrom { kCommandLine, kSearch };

// Cleans the archive `name` (relative to the current directory; ".ZIP" is added when it holds
// no dot) that lies in `directory` ("\" for the root, empty for one archive alone): measures it,
// runs its three commands, adds to the run's totals and counts, and tells the report each step.
void CleanArchive(RunContext& p, CleanReport& report, const Text<>& directory, Text<> name,
                  ArchiveNameFrom from);

}  // namespace dkl
