/*
 * Turns a program name into one of three tools and runs it in the calling process. The interpreter
 * receives a callback that leads back into RunShippedTool with the same own_file, so a command it
 * hands over is sorted by the same name rule as the process itself. RunsShippedTool answers the
 * question without running anything: it applies that rule to the word and to the file the search
 * finds, then compares builds.
 */
#include "shipped_tools.h"

#include <cstdlib>
#include <system_error>

#include "interpreter.h"
#include "nobadge_tool.h"
#include "pkzip_tool.h"
#include "platform/dos_names.h"
#include "platform/hostfs/known_paths.h"
#include "platform/posix/own_programs.h"
#include "program_search.h"

namespace dkl::tools {
namespace {

// Only a tail of exactly four bytes is taken as an extension: "PKZIP.EXE" has 9 = 5 + 4 bytes and
// is cut to "PKZIP", while "pkzip.bat" fails at once.
bool IsNamed(std::string_view name, std::string_view stem) {
  if (name.size() == stem.size() + 4) {
    const std::string_view extension = name.substr(stem.size());
    if (!DosNamesEqual(extension, ".COM") && !DosNamesEqual(extension, ".EXE")) return false;
    name = name.substr(0, stem.size());
  }
  return DosNamesEqual(name, stem);
}

}  // namespace

ShippedTool ShippedToolNamed(std::string_view program) {
  // Without a slash, npos + 1 wraps to 0 and the whole word is kept. A backslash does not split,
  // so ".\PKZIP" counts as the interpreter.
  const std::string_view name = program.substr(program.find_last_of('/') + 1);
  if (IsNamed(name, "pkzip")) return ShippedTool::kArchiver;
  if (IsNamed(name, "nobadge")) return ShippedTool::kCompanion;
  return ShippedTool::kInterpreter;
}

int RunShippedTool(const std::vector<std::string>& argv, const std::filesystem::path& own_file) {
  // begin() + 1 is valid only when argv has an element; an empty argv gives no words and an empty
  // name, which selects the interpreter.
  const std::vector<std::string_view> words(argv.empty() ? argv.end() : argv.begin() + 1,
                                            argv.end());
  switch (ShippedToolNamed(argv.empty() ? std::string_view() : std::string_view(argv.front()))) {
    case ShippedTool::kArchiver:
      return RunPkzip(words);
    case ShippedTool::kCompanion:
      return RunNobadge(words);
    case ShippedTool::kInterpreter:
      break;
  }
  return RunInterpreter(
      words, {.file = own_file, .run = [&own_file](const std::vector<std::string>& tool_argv) {
                return RunShippedTool(tool_argv, own_file);
              }});
}

bool RunsShippedTool(std::string_view word, const std::filesystem::path& interpreter,
                     std::string_view build_id) {
  const ShippedTool tool = ShippedToolNamed(word);
  if (tool == ShippedTool::kInterpreter) return false;
  // Searched as the interpreter searches: beside its own file, links followed, then PATH.
  std::error_code error;
  const std::filesystem::path real = CanonicalPath(interpreter, error);
  if (error) return false;
  const char* path_variable = std::getenv("PATH");
  const auto program =
      FindProgram(word, ProgramSearchPath(path_variable ? path_variable : "", real.parent_path()));
  // The order matters: an empty result is never dereferenced, and the build is examined only once
  // the name fits.
  return program && ShippedToolNamed(program->filename().native()) == tool &&
         HoldsToolsBuild(*program, build_id);
}

}  // namespace dkl::tools
