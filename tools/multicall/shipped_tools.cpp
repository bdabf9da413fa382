/*
 * Picks the tool to run from the name in argv[0] and hands it the remaining words; the interpreter
 * also gets a way back into this choice, so it can run a tool held by its own executable without
 * an exec.
 */
#include "shipped_tools.h"

#include "interpreter.h"
#include "nobadge_tool.h"
#include "pkzip_tool.h"
#include "platform/dos_names.h"

namespace dkl::tools {
namespace {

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
  // With no slash, find_last_of gives npos and adding 1 wraps to 0, which keeps the whole name.
  const std::string_view name = program.substr(program.find_last_of('/') + 1);
  if (IsNamed(name, "pkzip")) return ShippedTool::kArchiver;
  if (IsNamed(name, "nobadge")) return ShippedTool::kCompanion;
  return ShippedTool::kInterpreter;
}

int RunShippedTool(const std::vector<std::string>& argv, const std::filesystem::path& own_file) {
  // An empty argv gives no words and an empty name, which selects the interpreter.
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

}  // namespace dkl::tools
