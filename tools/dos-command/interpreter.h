// dos-command: the command interpreter the cleaner runs its tools through. "/C text" runs one
// command line: the program is found (program_search.h) and started directly with its words as
// arguments, never through a host shell, and its exit code is the interpreter's. Its own
// failures have codes of their own (platform/interpreter_codes.h), so the cleaner can tell the
// user why an archive was left.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dkl::tools {

// The executable the interpreter runs from, which may hold the programs it is asked to start.
struct OwnExecutable {
  // Its file ("/proc/self/exe" names the running one); its folder is where the interpreter
  // looks for programs first.
  std::filesystem::path file;
  // Runs, in this process, the program an exec of `file` with this argument vector would be;
  // gives its exit code.
  std::function<int(const std::vector<std::string>& argv)> run;
};

// Runs the interpreter on its arguments (those after its name). A program that is the file
// of `own` is run through own.run with its standard input and output already redirected, as
// the exec would have given them; any other program replaces this process (execve), so when it
// starts this does not return.
int RunInterpreter(const std::vector<std::string_view>& arguments, const OwnExecutable& own);

}  // namespace dkl::tools
