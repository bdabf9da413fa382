// What a run holds, whatever it is shown on: the machine, the runtime, the run state, the totals
// and what the run could not do, and the configuration record with its generator. The work
// (measuring, running commands, counting, the log) takes this record alone; the screen has a
// record of its own (screen/screen.h).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos_types.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "state/record_buffer.h"
#include "state/run_state.h"

namespace dkl {

// The walk's log, opened once before the walk (PrepareLog) and written through that one handle
// to the end of the run, whatever its name comes to lead to meanwhile.
struct WalkLog {
  std::optional<FileHandle> handle;
  // For a log that is there but may not be written: the open's error, which its first writer
  // meets.
  uint16_t unwritable = 0;
};

struct RunContext {
  explicit RunContext(Machine& machine_in) : machine(machine_in), runtime(machine_in) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Machine& machine;
  Runtime runtime;
  RunState run;
  RunTotals totals;
  RunShortfall shortfall;
  WalkLog log;
  ConfigRecord record{};
  RandomGenerator generator;
};

}  // namespace dkl
