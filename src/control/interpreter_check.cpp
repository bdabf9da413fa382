/*
 * Asks the machine whether the program named by COMSPEC can be started and ends the run if not; an
 * unset variable is treated like an empty one.
 */
#include "control/interpreter_check.h"

#include "program/fatal_exit.h"
#include "program/program.h"

namespace dkl {

void CheckInterpreter(Program& p) {
  const OperationScope scope(p.runtime, "CheckInterpreter");
  const Bytes comspec = p.machine.invocation().GetEnvironment("COMSPEC").value_or(Bytes());
  if (comspec.empty() || p.machine.children().CheckProgram(comspec) == dos_error::kNone) return;
  FatalExit(p, kNoInterpreterExitCode,
            (" Command interpreter " + Text<>(comspec) + " cannot be started.  Exiting").view());
}

}  // namespace dkl
