// The interpreter, the archiver and the companion are one executable, installed under the
// name of each: the name it is run as says which program it is. The interpreter runs a command
// that names this same executable in its own process, through RunShippedTool, so a command
// costs one process image instead of two.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dkl::tools {

enum class ShippedTool { kInterpreter, kArchiver, kCompanion };

// The program an executable run as `program` (argv[0], with or without a folder) is: "pkzip"
// the archiver and "nobadge" the companion (case-blind, with or without .COM or .EXE), any
// other name the interpreter, as the program COMSPEC names may be called anything.
ShippedTool ShippedToolNamed(std::string_view program);

// Runs the program `argv` names (argv[0] the name it runs as) on the rest; its exit code.
int RunShippedTool(const std::vector<std::string>& argv);

}  // namespace dkl::tools
