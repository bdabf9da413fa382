// The check before any archive is measured that the command interpreter can be started.
#pragma once

#include <cstdint>

#include "platform/exit_codes.h"

namespace dkl {

struct Program;

// Ends the program with kNoInterpreterExitCode when COMSPEC names an interpreter that cannot be
// started: every archive would be measured unchanged and the run reported as done. An empty
// COMSPEC means none at all, and passes: nothing will be run.
void CheckInterpreter(Program& p);

}  // namespace dkl
