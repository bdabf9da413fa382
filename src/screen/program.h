// The program-wide records: one Program per run, created by RunProgram and passed by reference
// as the first parameter of every procedure. Tests build a fresh one on a fresh virtual machine.
#pragma once

#include "platform/machine.h"
#include "platform/runtime.h"
#include "screen/colour_table.h"
#include "screen/plain_output.h"
#include "screen/text_console.h"
#include "state/record_buffer.h"
#include "state/run_state.h"

namespace dkl {

struct Program {
  explicit Program(Machine& machine_in) : machine(machine_in), runtime(machine_in) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Machine& machine;
  Runtime runtime;
  TextConsole console;
  ColourTable colours;
  RunState run;
  RunTotals totals;
  RunShortfall shortfall;
  ConfigRecord record{};
  RandomGenerator generator;
  PlainOutput plain;
  bool walk_unreported = false;  // a walk has started its log and not yet reported or aborted
};

}  // namespace dkl
