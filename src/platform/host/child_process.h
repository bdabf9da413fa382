// A child program run and waited for, as DOS's load-and-execute does: in a given directory,
// with standard input, output and error on /dev/null, the signals the run ignores or blocks
// back to their defaults, and the run's environment with some variables set for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace dkl {

struct ChildStart {
  std::filesystem::path program;
  std::string argument;  // the one argument after the program's name
  std::filesystem::path directory;
  std::vector<std::string> variables;  // "NAME=value", each replacing the inherited NAME
};

struct ChildOutcome {
  uint16_t start_error = 0;  // the DOS error of starting it: 8 for lack of memory, 2 otherwise
  ChildEnd end;              // how it ended, when it started
};

// Runs the child and waits for it.
ChildOutcome RunChild(const ChildStart& start);

}  // namespace dkl
