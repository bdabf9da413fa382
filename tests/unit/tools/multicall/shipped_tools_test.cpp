/*
 * Checks that the name a program is started under selects the tool it acts as, with the
 * interpreter as the answer for any name that is not recognised.
 */
#include "shipped_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/table_cases.h"

namespace dkl::tools {
namespace {

using dkl::testing::ExpectCases;
using dkl::testing::TestCase;

// Only the last part of the path counts, in any case and with at most one .exe or .com removed.
// "nobadge.exe.exe" therefore becomes "nobadge.exe", which is no tool's name, and a folder called
// pkzip changes nothing.
TEST(ShippedToolNamed, TheNameItRunsAsChoosesTheProgram) {
  const std::vector<TestCase<std::string, ShippedTool>> cases = {
      {"pkzip", ShippedTool::kArchiver},
      {"/usr/libexec/deklutr/pkzip", ShippedTool::kArchiver},
      {"/opt/tools/PKZIP.EXE", ShippedTool::kArchiver},
      {"PkZip.com", ShippedTool::kArchiver},
      {"nobadge", ShippedTool::kCompanion},
      {"./NOBADGE.EXE", ShippedTool::kCompanion},
      {"dos-command", ShippedTool::kInterpreter},
      {"/usr/libexec/deklutr/dos-command", ShippedTool::kInterpreter},
      // Any other name is the interpreter, as COMSPEC may name a copy of it anything.
      {"/home/me/bin/command.com", ShippedTool::kInterpreter},
      {"", ShippedTool::kInterpreter},
      {"pkzip.zip", ShippedTool::kInterpreter},
      {"pkzip2", ShippedTool::kInterpreter},
      {"xpkzip", ShippedTool::kInterpreter},
      {"/pkzip/dos-command", ShippedTool::kInterpreter},
      {"nobadge.exe.exe", ShippedTool::kInterpreter},
  };
  ExpectCases(cases, [](const std::string& program) { return ShippedToolNamed(program); });
}

}  // namespace
}  // namespace dkl::tools
