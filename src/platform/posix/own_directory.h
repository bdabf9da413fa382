// The folder of the running program's own executable, from /proc/self/exe: where the program
// finds its interpreter and the interpreter the tools.
#pragma once

#include <filesystem>

namespace dkl {

// Empty when it cannot be read.
std::filesystem::path OwnDirectory();

}  // namespace dkl
