// What a run holds, whatever it is shown on: the machine, the runtime, the run state, the totals
// and what the run could not do, and the configuration record with its generator. The work
// (measuring, running commands, counting, the log) takes this record alone; the screen has a
// record of its own (screen/screen.h).
#pragma once

#include "platform/machine.h"
#include "platform/runtime.h"
#include "state/record_buffer.h"
#include "state/run_state.h"

namespace dkl {

struct RunContext {
  explicit RunContext(Machine& machine_in) : machine(machine_in), runtime(machine_in) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Machine& machine;
  Runtime runtime;
  RunState run;
  RunTotals totals;
  RunShortfall shortfall;
  ConfigRecord record{};
  RandomGenerator generator;
};

}  // namespace dkl
