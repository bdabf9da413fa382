// The program from start to end on a machine; the only place that catches ProgramEnd and
// RuntimeError. Returns the exit code.
#pragma once

#include "platform/machine.h"

namespace dkl {

int RunProgram(Machine& machine);

}  // namespace dkl
