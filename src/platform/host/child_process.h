// A child program run and waited for, as DOS's load-and-execute does: in a given directory,
// with standard input, output and error on /dev/null, the signals the run ignores or blocks
// back to their defaults, and the run's environment with some variables set for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dkl {

struct ChildStart {
  std::filesystem::path program;
  std::string argument;  // the one argument after the program's name
  std::filesystem::path directory;
  std::vector<std::string> variables;  // "NAME=value", each replacing the inherited NAME
};

// Runs the child and waits for it; the result is the DOS error of starting it (8 for lack of
// memory, 2 otherwise), never the child's own exit code.
uint16_t RunChild(const ChildStart& start);

}  // namespace dkl
