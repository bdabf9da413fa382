// A child program run and waited for, as DOS's load-and-execute does: in a given directory,
// with standard input, output and error on /dev/null, the signals the run catches, ignores or
// blocks back to what the run was started with, in a process group of its own before any
// signal can reach it (a terminal's Ctrl-C or hang-up is the run's to handle, not the child's:
// child_fork.h), and the run's environment with some variables set for it. A set-up step that
// fails, the exec among them, is a start error; a wait that fails leaves the end unknown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace dkl {

struct ChildStart {
  std::filesystem::path program;
  std::string argument;  // the one argument after the program's name
  std::filesystem::path directory;
  std::vector<std::string> variables;  // "NAME=value", each replacing the inherited NAME
  // That directory opened, when it was (-1: none); the child changes into it by this descriptor,
  // so a name swapped meanwhile cannot move it elsewhere.
  int directory_fd = -1;
  // A descriptor the child inherits under its own number (-1: none), though the run holds it
  // close-on-exec so that no other child gets it.
  int inherited_fd = -1;
};

struct ChildOutcome {
  uint16_t start_error = 0;  // the DOS error of starting it: 8 for lack of memory, 2 otherwise
  ChildEnd end;              // how it ended, when it started
};

// Runs the child and waits for it.
ChildOutcome RunChild(const ChildStart& start);

// A program whose code this process holds: run on the argument vector an exec of its file
// would get, it gives the exit code.
using ProgramHere = std::function<int(const std::vector<std::string>& argv)>;

// Runs the child as RunChild does, but as a copy of this process that runs `here` instead of
// loading the program's file: what the child sees is what the exec would give it (directory,
// standard streams, environment, signal actions and mask, no descriptor marked close-on-exec,
// the C locale), and its end is reported the same way. For a file that holds exactly the code
// of `here`. What the copy assumes, and how each is held:
// - the process runs one thread (a copy keeps only the forking one, and any lock another held
//   stays taken): checked at every call (RunsOneThread); with more threads, or when that cannot
//   be told, the file is started by RunChild instead;
// - `here` starts from nothing the run left: the program runs the tools' code only in copies,
//   never in its own process, so no tool state is there to inherit;
// - the copy is set up as an exec would set up the program (above); each set-up step is checked
//   and one that fails is a start error, with nothing run.
ChildOutcome RunChildHere(const ChildStart& start, const ProgramHere& here);

}  // namespace dkl
