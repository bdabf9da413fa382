/*
 * Hands the whole argument list, program name first, to RunShippedTool and exits with its result.
 */
#include <string>
#include <vector>

#include "shipped_tools.h"

int main(int argc, char** argv) {
  return dkl::tools::RunShippedTool(std::vector<std::string>(argv, argv + argc));
}
