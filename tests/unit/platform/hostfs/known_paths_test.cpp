/*
 * Checks that CanonicalPath answers by where a link leads now, not by an answer it gave earlier.
 * Each case builds a fresh tree, looks LINK up once so that there is an earlier answer, changes
 * the tree and looks LINK up again in the same process. The second answer must agree with the
 * case's own expectation and, unless the link leads nowhere, with what the standard library
 * resolves.
 */
#include "platform/hostfs/known_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "support/host_fixtures.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

namespace fs = std::filesystem;
using testing::ForEachCase;
using testing::TempTree;

// What happens to the tree between two look-ups of LINK, which first leads to A, and where LINK
// must lead after it (empty: nowhere).
struct Change {
  std::string name;
  std::function<void(const TempTree&)> make;
  std::string leads_to;
};

TEST(CanonicalPath, ARememberedPathIsTakenOnlyWhileItStillLeadsToTheSameFolder) {
  const std::vector<Change> cases = {
      {"nothing", [](const TempTree&) {}, "A"},
      {"the link turned to another folder",
       [](const TempTree& tree) {
         fs::remove(tree / "LINK");
         fs::create_directory_symlink("B", tree / "LINK");
       },
       "B"},
      {"the folder renamed and the link turned to its new name",
       [](const TempTree& tree) {
         fs::rename(tree / "A", tree / "C");
         fs::remove(tree / "LINK");
         fs::create_directory_symlink("C", tree / "LINK");
       },
       "C"},
      {"the folder replaced by another of its name",
       [](const TempTree& tree) {
         // Renaming A away instead of deleting it keeps its inode in use, so the new A is sure to
         // be a different folder under the same path.
         fs::rename(tree / "A", tree / "OLD");
         tree.Directory("A");
       },
       "A"},
      {"the folder gone", [](const TempTree& tree) { fs::remove(tree / "A"); }, ""},
  };
  ForEachCase(cases, [](const Change& change) {
    const TempTree tree;
    tree.Directory("A");
    tree.Directory("B");
    fs::create_directory_symlink("A", tree / "LINK");
    std::error_code error;
    ASSERT_EQ(CanonicalPath(tree / "LINK", error), tree / "A");
    ASSERT_FALSE(error);
    change.make(tree);
    const fs::path now = CanonicalPath(tree / "LINK", error);
    if (change.leads_to.empty()) {
      EXPECT_TRUE(error);
      EXPECT_EQ(now, fs::path());
    } else {
      EXPECT_FALSE(error) << error.message();
      EXPECT_EQ(now, tree / change.leads_to);
      EXPECT_EQ(now, fs::canonical(tree / "LINK"));
    }
  });
}

}  // namespace
}  // namespace dkl
