// What the screen holds: the text console and the colour table, over the machine's video and
// keyboard. Console writes check the run's pending I/O result, so the screen shares the runtime.
#pragma once

#include "platform/machine.h"
#include "platform/runtime.h"
#include "screen/colour_table.h"
#include "screen/text_console.h"

namespace dkl {

struct Screen {
  Screen(Machine& machine_in, Runtime& runtime_in) : machine(machine_in), runtime(runtime_in) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  Machine& machine;
  Runtime& runtime;  // the run's, for the pending I/O result and the runtime errors
  TextConsole console;
  ColourTable colours;
};

}  // namespace dkl
