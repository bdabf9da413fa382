// pkzip: deletes members from an archive, or sets its comment, changing nothing else.
#pragma once

#include <string_view>
#include <vector>

namespace dkl::tools {

// Runs the archiver on its words (the arguments after the program's name); the exit code.
int RunPkzip(const std::vector<std::string_view>& words);

}  // namespace dkl::tools
