// nobadge: removes what distributors stamp into an archive beyond its comment: every member's
// comment and every authenticity-stamp extra field, from the central and the local headers.
#pragma once

#include <string_view>
#include <vector>

namespace dkl::tools {

// Runs the companion on its words (the arguments after the program's name); the exit code.
int RunNobadge(const std::vector<std::string_view>& words);

}  // namespace dkl::tools
