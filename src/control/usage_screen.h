#pragma once

namespace dkl {

struct Program;

// Writes the usage text from the cursor and ends the program with exit code 0.
[[noreturn]] void UsageScreen(Program& p);

}  // namespace dkl
