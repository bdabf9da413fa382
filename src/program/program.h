// The whole program's records: one Program per run, created by RunProgram. It is the run
// (state/run_context.h) and the screen (screen/screen.h) together, for the procedures that
// truly need both: the start-up checks and the ends that write on the screen, the configuration
// screen, and the report forms. The work takes the run alone, the screen's procedures the
// screen alone; a Program passes as either. Tests build a fresh one on a fresh virtual machine.
#pragma once

#include "screen/screen.h"
#include "state/run_context.h"

namespace dkl {

struct Program : RunContext, Screen {
  explicit Program(Machine& machine_in) : RunContext(machine_in), Screen(machine_in, runtime) {}

  // One machine and one runtime, named once.
  using RunContext::machine;
  using RunContext::runtime;
};

}  // namespace dkl
