#include "member_match.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl::tools {
namespace {

using dkl::testing::ExpectCases;
using dkl::testing::ForEachCase;
using dkl::testing::TestCase;

// {pattern, member name} and whether the pattern matches it.
using MatchCase = TestCase<std::tuple<std::string, std::string>, bool>;

bool Matches(const std::string& pattern, const std::string& member) {
  return MatchesMemberName(pattern, member);
}

TEST(MatchesMemberName, FolderlessPatternsMatchTheLastPartAnywhere) {
  const std::vector<MatchCase> cases = {
      {{"FILE_ID.DIZ", "FILE_ID.DIZ"}, true},
      {{"file_id.diz", "FILE_ID.DIZ"}, true},
      {{"FILE_ID.DIZ", "docs/file_id.diz"}, true},
      {{"FILE_ID.DIZ", "A/B/C/FILE_ID.DIZ"}, true},
      {{"FILE_ID.DIZ", "FILE_ID.DIZ.BAK"}, false},
      {{"FILE_ID.DIZ", "XFILE_ID.DIZ"}, false},
      {{"*.NFO", "BBS.NFO"}, true},
      {{"*.NFO", "GROUP/RELEASE.NFO"}, true},
      {{"*.NFO", "BBS.NFOX"}, false},
      {{"ADVERT?.TXT", "ADVERT1.TXT"}, true},
      {{"ADVERT?.TXT", "ADVERT.TXT"}, true},  // '?' may match nothing at the end of its half
      {{"ADVERT?.TXT", "ADVERT12.TXT"}, false},
      // Names with several dots split at the last one, as DOS does.
      {{"*.TXT", "READ.ME.TXT"}, true},
      {{"READ.*", "READ.ME.TXT"}, false},
      {{"READ.ME.*", "READ.ME.TXT"}, true},
      {{"*.*", "ANYTHING"}, true},
      {{"*", "README"}, true},
      {{"*", "README.TXT"}, false},
      {{"FILE*.*", "FILE_ID.DIZ"}, true},
      {{"FILE*.*", "PROFILE.DIZ"}, false},
      {{"*ID.DIZ", "README.DIZ"}, true},  // intended: '*' takes the rest of its half, as on DOS
      // Only a to z fold, as in DOS names: é (82h) and É (90h) are two letters.
      {{"\x82t\x82.TXT", "\x82T\x82.txt"}, true},
      {{"\x82T\x82.TXT", "\x90T\x90.TXT"}, false},
      // A folder member is matched by its own name.
      {{"SAVES", "GAME/SAVES/"}, true},
      {{"*.*", "SAVES/"}, true},
      {{"SAVES", "SAVES/SLOT1.DAT"}, false},
      {{"", "README"}, false},
      {{"   ", "README"}, false},
  };
  ExpectCases(cases, Matches);
}

TEST(MatchesMemberName, PatternsWithAFolderMatchTheWholeName) {
  const std::vector<MatchCase> cases = {
      {{"DOCS\\README.TXT", "DOCS/README.TXT"}, true},
      {{"docs/readme.txt", "DOCS/README.TXT"}, true},
      {{"DOCS\\README.TXT", "OLD/DOCS/README.TXT"}, false},
      {{"DOCS\\README.TXT", "README.TXT"}, false},
      {{"\\FILE_ID.DIZ", "FILE_ID.DIZ"}, true},
      {{"\\FILE_ID.DIZ", "DOCS/FILE_ID.DIZ"}, false},
      {{"/FILE_ID.DIZ", "/FILE_ID.DIZ"}, true},  // a stored leading slash is no folder
      {{"DOCS\\*.*", "DOCS/A.TXT"}, true},
      {{"DOCS\\*.*", "DOCS/SUB/A.TXT"}, false},  // '*' never crosses a folder
      {{"*\\FILE_ID.DIZ", "ANY/FILE_ID.DIZ"}, true},
      {{"*\\FILE_ID.DIZ", "FILE_ID.DIZ"}, false},
      {{"D?CS\\A.TXT", "DOCS\\A.TXT"}, true},
      {{"DOCS\\", "DOCS/"}, true},
      {{"DOCS\\", "DOCS/A.TXT"}, false},
  };
  ExpectCases(cases, Matches);
}

TEST(ReadListPatterns, OneNameALine) {
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> patterns;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"CR LF", "FILE_ID.DIZ\r\nADVERT.TXT\r\n", {"FILE_ID.DIZ", "ADVERT.TXT"}},
      {"LF, no final newline", "A.TXT\nB.TXT", {"A.TXT", "B.TXT"}},
      {"blank lines and blanks around names",
       "\r\n  A.TXT \t\r\n\r\n\n\tB.TXT\n   \n",
       {"A.TXT", "B.TXT"}},
      {"ends at Ctrl-Z",
       "A.TXT\r\n\x1A"
       "B.TXT\r\n",
       {"A.TXT"}},
      {"bytes above 127 kept", "\x82T\x82.TXT\r\n", {"\x82T\x82.TXT"}},
  };
  ForEachCase(cases, [](const Case& c) { EXPECT_EQ(ReadListPatterns(c.bytes), c.patterns); });
}

TEST(MemberNameCp437, NamesStoredAsUtf8AreSeenInCodePage437) {
  EXPECT_EQ(MemberNameCp437("caf\xC3\xA9.txt", true), "caf\x82.txt");
  EXPECT_EQ(MemberNameCp437("caf\x82.txt", false), "caf\x82.txt");
  EXPECT_TRUE(MatchesMemberName("CAF\x82.TXT", MemberNameCp437("caf\xC3\xA9.txt", true)));
}

}  // namespace
}  // namespace dkl::tools
