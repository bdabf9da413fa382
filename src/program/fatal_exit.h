// The ends of the program that every mode shares.
#pragma once

#include <cstdint>
#include <string_view>

namespace dkl {

struct Program;

// Shows the cursor, selects Normal, clears the current window, makes StartDirectory current
// again, writes the message and ends the program with the code.
[[noreturn]] void FatalExit(Program& p, uint8_t code, std::string_view message);

}  // namespace dkl
