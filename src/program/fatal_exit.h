// The ends of the program that every mode shares.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/exit_codes.h"

namespace dkl {

struct Program;

// Shows the cursor, selects Normal, clears the current window, makes StartDirectory current
// again, writes the message and ends the program with the code (exit_codes.h).
[[noreturn]] void FatalExit(Program& p, uint8_t code, std::string_view message);

}  // namespace dkl
