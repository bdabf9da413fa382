// The interpreter's folder is read once for many commands: what changes in it between two
// searches is seen by the second.
#include "program_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl::tools {
namespace {

namespace fs = std::filesystem;
using dkl::testing::ForEachCase;
using dkl::testing::TempTree;

void Program(const TempTree& tree, const std::string& name) {
  tree.File("bin/" + name, "#!/bin/sh\n");
  fs::permissions(tree / ("bin/" + name), fs::perms::owner_all);
}

// What is done to bin/ (which holds PKZIP) between two searches for the word, and what the
// second search must find there (empty: nothing).
struct Change {
  std::string name;
  std::string word;
  std::function<void(const TempTree&)> make;
  std::string found;
};

TEST(FindProgram, ASearchSeesWhatChangedInTheFolderSinceTheLastOne) {
  const std::vector<Change> cases = {
      {"nothing", "pkzip", [](const TempTree&) {}, "PKZIP"},
      {"a program added", "nobadge", [](const TempTree& tree) { Program(tree, "NOBADGE"); },
       "NOBADGE"},
      {"the program removed", "pkzip", [](const TempTree& tree) { fs::remove(tree / "bin/PKZIP"); },
       ""},
      {"the program renamed", "pkzip",
       [](const TempTree& tree) { fs::rename(tree / "bin/PKZIP", tree / "bin/PKZIP.OLD"); }, ""},
      {"a program of the exact spelling added", "pkzip",
       [](const TempTree& tree) { Program(tree, "pkzip"); }, "pkzip"},
  };
  ForEachCase(cases, [](const Change& change) {
    const TempTree tree;
    Program(tree, "PKZIP");
    // Changed long before the first search, as an installed folder is.
    const struct utimbuf long_ago { 1000000000, 1000000000 };
    ASSERT_EQ(utime((tree / "bin").c_str(), &long_ago), 0);
    const std::vector<fs::path> search = {tree / "bin"};
    FindProgram(change.word, search);
    change.make(tree);
    const std::optional<fs::path> found = FindProgram(change.word, search);
    if (change.found.empty()) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      EXPECT_EQ(found, tree / "bin" / change.found);
    }
  });
}

}  // namespace
}  // namespace dkl::tools
