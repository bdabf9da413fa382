// Cleaning one archive through the outside programs, measured before and after.
#pragma once

#include "platform/text.h"

namespace dkl {

struct Program;

// Cleans the archive `name` (relative to the current directory; ".ZIP" is added when it holds
// no dot) that lies in `directory` ("\" for the root, empty in one-archive mode). Writes the
// report lines in one-archive mode, the status fields and the log line in drive mode.
void CleanArchive(Program& p, const Text<>& directory, Text<> name);

}  // namespace dkl
