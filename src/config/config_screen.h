// The configuration screen behind /i.
#pragma once

namespace dkl {

struct Program;

// Shows the stored directory, lets the user type a new one, stores it on confirmation, and
// ends the program.
[[noreturn]] void RunConfigScreen(Program& p);

}  // namespace dkl
