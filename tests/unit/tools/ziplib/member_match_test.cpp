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
      // Up to 8 and 3 characters a line is an 8.3 pattern: '?' may still match nothing.
      {{"ADVERTS?.TXT", "ADVERTS.TXT"}, true},
      {{"ADVERT.TX?", "ADVERT.TX"}, true},
      {{"ADVERTS?.TX?", "ADVERTS.TX"}, true},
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
  };
  ExpectCases(cases, Matches);
}

TEST(MatchesMemberName, FolderLinesMatchTheWholeTree) {
  const std::vector<MatchCase> cases = {
      // A single name: a folder of that name at any depth, its own entry and all below it.
      {{"__MACOSX/", "__MACOSX/"}, true},
      {{"__MACOSX/", "__MACOSX/photos/"}, true},
      {{"__MACOSX/", "__MACOSX/photos/trip/._b.jpg"}, true},
      {{"__MACOSX/", "photos/__MACOSX/._a.jpg"}, true},
      {{"__macosx\\", "__MACOSX\\A.TXT"}, true},
      {{"__MACOSX//", "__MACOSX/A.TXT"}, true},
      {{"DOCS\\", "DOCS/"}, true},
      {{"DOCS\\", "DOCS/A.TXT"}, true},
      {{"DOCS\\", "OLD/DOCS/SUB/"}, true},
      // Only folders: a file of the name, or a longer folder name, stays.
      {{"__MACOSX/", "__MACOSX"}, false},
      {{"__MACOSX/", "photos/__MACOSX"}, false},
      {{"__MACOSX/", "__MACOSX.TXT"}, false},
      {{"__MACOSX/", "__MACOSXY/A.TXT"}, false},
      {{"DOCS\\", "OLD/DOCS.TXT"}, false},
      // Wildcards and long names work on the folder's name as on any part.
      {{"S*/", "GAME/SAVES/SLOT1.DAT"}, true},
      {{"*.*/", "A/B"}, true},
      {{"*.*/", "B"}, false},
      {{".git/", "src/.git/objects/ab"}, true},
      {{".git/", "src/.github/ci.yml"}, false},
      // With a folder (or a leading separator) the path runs from the archive's top.
      {{"GAMES\\OLD\\", "GAMES/OLD/"}, true},
      {{"GAMES\\OLD\\", "games/old/A/B.TXT"}, true},
      {{"GAMES\\OLD\\", "X/GAMES/OLD/A.TXT"}, false},
      {{"GAMES\\OLD\\", "GAMES/OLDER/A.TXT"}, false},
      {{"GAMES\\OLD\\", "GAMES/"}, false},
      {{"GAMES\\OLD\\", "GAMES/OLD"}, false},
      {{"\\__MACOSX\\", "__MACOSX/A"}, true},
      {{"\\__MACOSX\\", "photos/__MACOSX/A"}, false},
      // A separator alone names no folder.
      {{"\\", "A/B.TXT"}, false},
      {{"/", "/"}, false},
  };
  ExpectCases(cases, Matches);
}

TEST(MatchesMemberName, LinesThatCannotBe83PatternsMatchLongNames) {
  const std::vector<MatchCase> cases = {
      // A leading dot.
      {{".DS_Store", "photos/.DS_Store"}, true},
      {{".ds_store", ".DS_Store"}, true},
      {{".DS_Store", "x.DS_Store"}, false},
      {{".DS_Store", ".DS_Store.bak"}, false},
      {{"._*", "__MACOSX/photos/._IMG.2024.01.jpg"}, true},  // '*' runs over dots
      {{"._*", "._"}, true},
      {{"._*", "a._b"}, false},
      {{"._*", "photos/"}, false},
      // Two dots: "*" is no longer the whole name half, as it would be on DOS.
      {{"A.B.C", "a.b.c"}, true},
      {{"A.B.C", "A.B.C.D"}, false},
      {{"*.B.C", "X.B.C"}, true},
      {{"*.B.C", "X.Y.C"}, false},
      {{"*.tar.gz", "SRC.TAR.GZ"}, true},
      {{"*.tar.gz", "src.tar.gz.sig"}, false},
      {{"READ.ME.*", "READ.ME.TXT"}, true},
      // A name over 8 or an extension over 3: '?' is exactly one character, '*' no end of a half.
      {{"LONGNAME12.TXT", "docs/longname12.txt"}, true},
      {{"LONGNAME12.TXT", "LONGNAME.TXT"}, false},
      {{"LONGNAME?.TXT", "LONGNAME1.TXT"}, true},
      {{"LONGNAME?.TXT", "LONGNAME.TXT"}, false},
      {{"LONGNAM*12.TXT", "longnamexx12.txt"}, true},
      {{"LONGNAM*12.TXT", "LONGNAMEXX.TXT"}, false},
      {{"*ex.html", "site/INDEX.HTML"}, true},
      {{"*ex.html", "a.html"}, false},
      {{"*ex.html", "index.htm"}, false},
      {{"*a*a*a*a*a*b", std::string(200, 'a')}, false},
      // Only a to z fold.
      {{".\x82t\x82", ".\x82T\x82"}, true},
      {{".\x82t\x82", ".\x90T\x90"}, false},
      // In a path, each part goes by its own kind.
      {{"photos\\.DS_Store", "photos/.DS_Store"}, true},
      {{"photos\\.DS_Store", "x/photos/.DS_Store"}, false},
      {{"*\\._*", "photos/._a.jpg"}, true},
      {{"*\\._*", "photos/trip/._a.jpg"}, false},  // '*' never crosses a folder
      {{"website.backup\\*.*", "WEBSITE.BACKUP/A.TXT"}, true},
      {{"website.backup\\*.*", "WEBSITE.BACKUP/A.B.C"}, true},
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
      {"a UTF-8 byte-order mark before the first line",
       "\xEF\xBB\xBF"
       "FILE_ID.DIZ\r\nADVERT.TXT\r\n",
       {"FILE_ID.DIZ", "ADVERT.TXT"}},
      {"a mark before a blank first line", "\xEF\xBB\xBF\r\nA.TXT\r\n", {"A.TXT"}},
      {"a mark alone", "\xEF\xBB\xBF", {}},
      // Only the start of the file is an editor's mark; anywhere else the bytes are a name's.
      {"a mark further on is kept",
       "A.TXT\r\n\xEF\xBB\xBF"
       "B.TXT\r\n",
       {"A.TXT",
        "\xEF\xBB\xBF"
        "B.TXT"}},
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
