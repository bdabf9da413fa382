// The interpreter, the archiver and the companion are one executable, installed under the
// name of each: the name it is run as says which program it is. The interpreter runs a command
// that names this same executable in its own process, through RunShippedTool, so a command
// costs one process image instead of two.
#pragma once

#include <filesystem>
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
// `own_file` is the executable it runs as: the running one, or a file of this same build that a
// process holding this code runs without loading it.
int RunShippedTool(const std::vector<std::string>& argv,
                   const std::filesystem::path& own_file = "/proc/self/exe");

// Whether the interpreter in the file `interpreter` runs, for a command whose first word is
// `word` ("PkZip"), the archiver or the companion of the build `build_id`: the file it would
// find for the word holds that build, and is named as the tool the word names, so it runs as
// that tool.
bool RunsShippedTool(std::string_view word, const std::filesystem::path& interpreter,
                     std::string_view build_id);

}  // namespace dkl::tools
