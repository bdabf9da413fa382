/*
 * Checks the search for the bundled interpreter against real folders below the temporary
 * directory. One test builds a tree per case, with executable scripts in chosen folders, and
 * compares both the path found and the folders tried; the other offers a file without execute
 * permission. The process id in each root keeps test processes that run at once out of each
 * other's trees.
 */
#include "platform/host/interpreter_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ForEachCase;
using testing::TestCase;

TEST(InterpreterSearchTest, BesideThenLibexecThenTheInstallFolders) {
  // The folders (below a temporary root) that hold an executable dos-command, and the one found.
  const std::vector<TestCase<std::vector<std::string>, std::string>> cases = {
      {{"home/bin", "home/libexec/deklutr", "usr/libexec/deklutr"}, "home/bin"},
      {{"home/libexec/deklutr", "usr/libexec/deklutr"}, "home/libexec/deklutr"},
      {{"usr/libexec/deklutr"}, "usr/libexec/deklutr"},  // a copy of an installed program
      {{}, ""},
  };
  ForEachCase(cases, [](const auto& c) {
    const fs::path root = fs::temp_directory_path() / ("dkl-search-" + std::to_string(getpid()));
    // A tree left by an interrupted run under the same process id could hold a script in a folder
    // this case expects to be empty.
    fs::remove_all(root);
    for (const std::string& folder : c.in) {
      fs::create_directories(root / folder);
      std::ofstream(root / folder / kInterpreterName) << "#!/bin/sh\n";
      ::chmod((root / folder / kInterpreterName).c_str(), 0755);
    }
    const std::vector<fs::path> installed = {root / "usr/libexec/deklutr"};
    const InterpreterSearch search = FindBundledInterpreter(root / "home/bin", installed);
    // The list is the same in every case, even when the first folder already has the program: it
    // names all the candidates in order, not just those up to the hit.
    EXPECT_EQ(search.looked_in,
              (std::vector<fs::path>{root / "home/bin", root / "home/libexec/deklutr",
                                     root / "usr/libexec/deklutr"}));
    if (c.out.empty()) {
      EXPECT_FALSE(search.found);
    } else {
      EXPECT_EQ(search.found, root / c.out / kInterpreterName);
    }
    fs::remove_all(root);
  });
}

TEST(InterpreterSearchTest, AFileThatIsNotExecutableIsPassedOver) {
  const fs::path root = fs::temp_directory_path() / ("dkl-search-x-" + std::to_string(getpid()));
  fs::create_directories(root / "bin");
  // A stream creates the file without execute bits, and no chmod follows as in the test above.
  std::ofstream(root / "bin" / kInterpreterName) << "not a program";
  const InterpreterSearch search = FindBundledInterpreter(root / "bin", {});
  EXPECT_FALSE(search.found);
  // With no install folders, two candidates remain: the given folder and the libexec one derived
  // from it, listed although it was never created.
  EXPECT_EQ(search.looked_in.size(), 2u);
  fs::remove_all(root);
}

}  // namespace
}  // namespace dkl
