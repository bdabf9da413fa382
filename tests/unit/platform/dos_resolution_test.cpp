/*
 * Checks with one table how SplitSearchPattern cuts a search pattern into the folder to look in
 * and the name part after the last separator or drive colon.
 */
#include "platform/dos_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::TestCase;

TEST(SplitSearchPatternTest, TheFolderResolvesLikeAPathAndTheLastPartIsTheWildcard) {
  // A missing folder becomes "." behind any drive prefix, so "D:*.ZIP" gives "D:." and not the
  // root "D:\"; a trailing separator leaves the name empty.
  const std::vector<TestCase<std::string, std::pair<std::string, std::string>>> cases = {
      {"D:\\GAMES\\*.ZIP", {"D:\\GAMES", "*.ZIP"}},
      {"D:/GAMES/*.ZIP", {"D:/GAMES", "*.ZIP"}},
      {"*.ZIP", {".", "*.ZIP"}},  // the current folder
      {"D:*.ZIP", {"D:.", "*.ZIP"}},
      {"\\*.*", {"\\", "*.*"}},  // the root keeps its separator
      {"D:\\*.*", {"D:\\", "*.*"}},
      {"GAMES\\OLD\\", {"GAMES\\OLD", ""}},
      {"", {".", ""}},
  };
  ExpectCases(cases, [](const std::string& pattern) {
    const SearchPattern split = SplitSearchPattern(pattern);
    return std::pair(split.folder, split.name);
  });
}

}  // namespace
}  // namespace dkl
