#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::ForEachCase;
using testing::TestCase;

TEST(MatchesDosPattern, FollowsTheDosRules) {
  using PatternCase = TestCase<std::tuple<std::string, std::string>, bool>;
  const std::vector<PatternCase> cases = {
      // The program's own searches.
      {{"*.ZIP", "GAMES.ZIP"}, true},
      {{"*.ZIP", "games.zip"}, true},
      {{"*.ZIP", "Games.Zip"}, true},
      {{"*.ZIP", "GAMES.ZI"}, false},
      {{"*.ZIP", "GAMES.ZIPX"}, false},
      {{"*.ZIP", "ZIP"}, false},
      {{"*.ZIP", "old.tar.zip"}, true},  // the extension follows the last dot
      {{"*.ZIP", ".zip"}, true},
      {{"*.ZIP", ".."}, false},
      {{"*.", "GAMES"}, true},
      {{"*.", "GAMES.ZIP"}, false},
      {{"*.", "OLD.DIR"}, false},
      {{"*.", "."}, true},
      {{"*.", ".."}, true},
      {{"*.", ".profile"}, false},  // a dot file's "extension" is its name
      // A pattern without a dot wants names without an extension, like "*.".
      {{"*", "GAMES"}, true},
      {{"*", "GAMES.ZIP"}, false},
      {{"GAMES", "games"}, true},
      {{"GAMES", "GAMES.ZIP"}, false},
      {{"*.*", "GAMES.ZIP"}, true},
      {{"*.*", "GAMES"}, true},
      {{"*.*", ".."}, true},
      // '?' is one character, or nothing at the end of its half, like 8.3 blank padding.
      {{"A?.ZIP", "AB.ZIP"}, true},
      {{"A?.ZIP", "A.ZIP"}, true},
      {{"A?.ZIP", "ABC.ZIP"}, false},
      {{"A?B.ZIP", "AB.ZIP"}, false},
      {{"????????.???", "X.Z"}, true},
      {{"X.Z??", "X.Z"}, true},
      {{"X.?", "X.ZZ"}, false},
      // '*' takes the rest of its half; what follows it there is ignored, as in DOS.
      {{"A*.TXT", "AXYB.TXT"}, true},
      {{"A*.TXT", "BXYB.TXT"}, false},
      {{"A*B.TXT", "AXYC.TXT"}, true},
      {{"*X", "BANANA"}, true},
      {{"B*.Z*Q", "BANANA.ZIP"}, true},
      {{"B*.Y*", "BANANA.ZIP"}, false},
      // Only a to z fold: é (82h) and É (90h) stay two letters, as in DOS names.
      {{"CAF\x90.ZIP", "caf\x82.zip"}, false},
      {{"CAF\x82.ZIP", "caf\x82.zip"}, true},
      {{"CAF\x90.ZIP", "cafe.zip"}, false},
      // Literal characters stay literal.
      {{"A-B_C.ZIP", "a-b_c.zip"}, true},
      {{"A.B.ZIP", "a.b.zip"}, true},
      {{"A.B.ZIP", "axb.zip"}, false},
      {{"", "A"}, false},
      {{"?", ""}, true},
      // More of the DOS forms.
      {{"*.zip", "GAME.ZIP"}, true},
      {{"A?C.Z?P", "ABC.ZIP"}, true},
      {{"A?C.Z?P", "AC.ZIP"}, false},
      {{"??", "ABC"}, false},
      {{"A.B.C", "a.b.c"}, true},
      {{"*.C", "A.B.C"}, true},
      {{"GAME.ZIP", "GAMES.ZIP"}, false},
  };
  ExpectCases(cases, [](const std::string& pattern, const std::string& name) {
    return MatchesDosPattern(pattern, name);
  });
}

TEST(MatchesDosPattern, LongHostNamesMatchInFull) {
  // Host names are longer than 8.3; without a '*' every character still counts.
  const std::string name = std::string(40, 'a') + ".zip";
  EXPECT_TRUE(MatchesDosPattern("*.ZIP", name));
  EXPECT_TRUE(MatchesDosPattern(std::string(40, 'A') + ".ZIP", name));
  EXPECT_FALSE(MatchesDosPattern(std::string(39, 'A') + ".ZIP", name));
  EXPECT_FALSE(MatchesDosPattern("AAAAAAAA.ZIP", name));
}

TEST(DosNames, CompareCaseBlindWithTiesByBytes) {
  EXPECT_TRUE(DosNamesEqual("Games.Zip", "GAMES.ZIP"));
  // Only a to z fold: an accented letter and its capital are two names, as they are two DOS names.
  EXPECT_FALSE(DosNamesEqual("caf\x82", "CAF\x90"));
  EXPECT_FALSE(DosNamesEqual("GAMES", "GAMES.ZIP"));
  EXPECT_TRUE(HostNameLess("apple", "BANANA"));
  EXPECT_FALSE(HostNameLess("BANANA", "apple"));
  EXPECT_TRUE(HostNameLess("ABC", "abc"));  // same letters: bytes decide, capitals first
  EXPECT_FALSE(HostNameLess("abc", "ABC"));
  EXPECT_FALSE(HostNameLess("abc", "abc"));
  EXPECT_TRUE(HostNameLess("AB", "abc"));
}

TEST(DosNames, ANewNameHoldsOnlyWhatACommandLineCarries) {
  const std::vector<std::string> unsafe = {
      "",    "A B.ZIP", "A<B", "A>B",  "A|B", "A\"B",    "A+B",   "A=B",  "A;B", "A,B", "A[B",
      "A]B", "A*B",     "A?B", "A\\B", "A:B", "A\x01.Z", "A\x7F", "\t.Z", ".",   ".."};
  const std::vector<std::string> safe = {
      "GAMES.ZIP", "caf\x82.zip", ".hidden", "a-b_c!#$%&'()@^`{}~.x", "\xC9", "LONGNAME.TEXT"};
  std::vector<TestCase<std::string, bool>> cases;
  for (const auto& name : unsafe) cases.push_back({name, false});
  for (const auto& name : safe) cases.push_back({name, true});
  ExpectCases(cases, [](const std::string& name) { return IsCreatableName(name); });
}

TEST(IsShortName, FollowsTheEightThreeRule) {
  const std::vector<TestCase<std::string, bool>> cases = {
      {"GAME.ZIP", true},   {"game.zip", true},  {"12345678.123", true},
      {"A", true},          {"~1", true},        {"A-B_C!#$.%&'", true},
      {"()@^`{}~.X", true}, {"\x82T\x82", true}, {"123456789.ZIP", false},
      {"A.ZIPX", false},    {"A.", false},       {".A", false},
      {"A.B.C", false},     {"A B", false},      {"A+B", false},
      {"A;B.Z", false},     {"A[1]", false},     {"", false},
      {".", false},         {"..", false},       {"A\x01", false},
  };
  ExpectCases(cases, [](const std::string& name) { return IsShortName(name); });
}

// Host names in listing order and the DOS name each gets.
struct NamingCase {
  std::string name;  // what the case shows
  std::vector<std::string> host_names;
  std::vector<Bytes> dos_names;
};

TEST(AssignDosNames, ShortNamesInUpperCaseAndAliasesForTheRest) {
  const std::vector<NamingCase> cases = {
      {"short names in upper case", {"game.zip", "README"}, {"GAME.ZIP", "README"}},
      {"a case twin: the first keeps the name", {"A.ZIP", "a.zip"}, {"A.ZIP", "A~1.ZIP"}},
      // In any order, a name that is its own DOS name keeps it, so its exact host name and its
      // DOS name name the same entry.
      {"a name spelled as its DOS name first", {"a.zip", "A.ZIP"}, {"A~1.ZIP", "A.ZIP"}},
      {"blanks dropped", {"doom shareware.zip"}, {"DOOMSH~1.ZIP"}},
      {"too long", {"this_is_a_very_long_archive_name_v2.zip"}, {"THIS_I~1.ZIP"}},
      {"two dots: split at the last", {"read.me.txt"}, {"README~1.TXT"}},
      {"a long extension is cut", {"photo.jpeg"}, {"PHOTO~1.JPE"}},
      {"a leading dot is no extension", {".profile", ".hidden.zip"}, {"PROFIL~1", "HIDDEN~1.ZIP"}},
      {"characters 8.3 cannot hold become _",
       {"a+b.zip", "x > y.zip", "$(touch P).zip"},
       {"A_B~1.ZIP", "X_Y~1.ZIP", "$(TOUC~1.ZIP"}},
      {"code page 437 letters stay, upper case only for a to z",
       {"caf\u00E9.zip", "\u00E9t\u00E9 2.txt"},
       {"CAF\x82.ZIP",
        "\x82T\x82"
        "2~1.TXT"}},
      {"no code page 437 form", {"\u65E5\u672C.zip", "\xFF\xFE.zip"}, {"__~1.ZIP", "__~2.ZIP"}},
      {"nothing left of the stem", {"...", "+.zip"}, {"_~1", "_~1.ZIP"}},
      {"a trailing dot", {"noext."}, {"NOEXT~1"}},
      // A short name is placed first, so the alias takes the next free number.
      {"an alias that would collide with a short name",
       {"doom shareware.zip", "doomsh~1.zip", "doom sh.zip"},
       {"DOOMSH~2.ZIP", "DOOMSH~1.ZIP", "DOOMSH~3.ZIP"}},
      {"different extensions number apart",
       {"long name.zip", "long name.txt"},
       {"LONGNA~1.ZIP", "LONGNA~1.TXT"}},
  };
  ForEachCase(cases, [](const NamingCase& c) {
    EXPECT_EQ(AssignDosNames(c.host_names), c.dos_names) << ::testing::PrintToString(c.host_names);
  });
}

TEST(AssignDosNames, FromTenOnTheStemShortensToKeepEightCharacters) {
  std::vector<std::string> host_names;
  for (int i = 0; i < 120; ++i)
    host_names.push_back("archive number " + std::to_string(i) + ".zip");
  const std::vector<Bytes> names = AssignDosNames(host_names);
  EXPECT_EQ(names[0], "ARCHIV~1.ZIP");
  EXPECT_EQ(names[8], "ARCHIV~9.ZIP");
  EXPECT_EQ(names[9], "ARCHI~10.ZIP");
  EXPECT_EQ(names[98], "ARCHI~99.ZIP");
  EXPECT_EQ(names[99], "ARCH~100.ZIP");
  EXPECT_EQ(names[119], "ARCH~120.ZIP");
  // A shortened alias that a short name already holds is passed over.
  host_names.resize(10);
  host_names.push_back("archi~10.zip");
  const std::vector<Bytes> with_short = AssignDosNames(host_names);
  EXPECT_EQ(with_short[9], "ARCHI~11.ZIP");
  EXPECT_EQ(with_short[10], "ARCHI~10.ZIP");
}

// Names for what a search does not list (links), beside the DOS names a folder's entries hold:
// {the listed entries' DOS names, the unlisted host names} and the names they get.
TEST(AssignUnlistedDosNames, TheSameRulesNeverTakingAListedName) {
  using Names = std::tuple<std::vector<Bytes>, std::vector<std::string>>;
  const std::vector<TestCase<Names, std::vector<Bytes>>> cases = {
      {{{}, {"current.zip", "elsewhere", "Old Backup.ZIP"}},
       {"CURRENT.ZIP", "ELSEWH~1", "OLDBAC~1.ZIP"}},
      {{{"CURRENT.ZIP"}, {"current.zip"}}, {"CURREN~1.ZIP"}},  // a listed twin keeps its name
      {{{"OLDBAC~1.ZIP", "OLDBAC~2.ZIP"}, {"old backup.zip"}}, {"OLDBAC~3.ZIP"}},
      {{{"GAME.ZIP"}, {"b.zip", "a.zip"}}, {"B.ZIP", "A.ZIP"}},
  };
  ExpectCases(cases,
              [](const std::vector<Bytes>& listed, const std::vector<std::string>& unlisted) {
                return AssignUnlistedDosNames(listed, unlisted);
              });
}

TEST(FindNamePart, HostNameThenDosNameThenHostNameCaseBlind) {
  const std::vector<std::string> host_names = {"A.ZIP", "a.zip", "Long Name.zip", "caf\u00E9"};
  const std::vector<Bytes> dos_names = AssignDosNames(host_names);
  ASSERT_EQ(dos_names, (std::vector<Bytes>{"A.ZIP", "A~1.ZIP", "LONGNA~1.ZIP", "CAF\x82"}));
  const std::vector<TestCase<std::string, std::optional<std::size_t>>> cases = {
      {"a.zip", 1},          // the exact host name
      {"a.Zip", 0},          // the DOS name, case-blind
      {"a~1.zip", 1},        // an alias
      {"LONG NAME.ZIP", 2},  // the host name, case-blind
      {"longna~1.zip", 2},
      {"caf\x82", 3},  // code page 437, as the host name spells it in UTF-8
      {"CAF\x90", std::nullopt},
      {"*.ZIP", std::nullopt},  // wildcards name nothing
      {"A?ZIP", std::nullopt},
      {"", std::nullopt},
  };
  ExpectCases(cases,
              [&](const std::string& part) { return FindNamePart(host_names, dos_names, part); });
}

TEST(SearchAdmits, HiddenSystemAndDirectoriesOnlyWhenAskedForAndLabelsAlone) {
  // {mask, attributes}, as ints so that a failure shows their numbers.
  const std::vector<TestCase<std::tuple<int, int>, bool>> cases = {
      {{0x00, 0x20}, true},  {{0x00, 0x21}, true},  {{0x00, 0x22}, false}, {{0x02, 0x22}, true},
      {{0x00, 0x24}, false}, {{0x04, 0x24}, true},  {{0x00, 0x10}, false}, {{0x10, 0x10}, true},
      {{0x10, 0x12}, false}, {{0x3F, 0x08}, false}, {{0x08, 0x08}, true},  {{0x08, 0x20}, false},
  };
  ExpectCases(cases, [](int mask, int attributes) {
    return SearchAdmits(static_cast<uint8_t>(mask), static_cast<uint8_t>(attributes));
  });
}

TEST(SplitDosPath, DriveRootAndParts) {
  struct Case {
    std::string in;  // the path
    std::optional<char> drive;
    bool from_root;
    std::vector<std::string_view> parts;
  };
  const std::vector<Case> cases = {
      {"C:\\GAMES\\X.ZIP", 'C', true, {"GAMES", "X.ZIP"}},
      {"d:games/x.zip", 'd', false, {"games", "x.zip"}},
      {"\\\\A//B\\", std::nullopt, true, {"A", "B"}},
      {"..\\.\\X", std::nullopt, false, {"..", ".", "X"}},
      {"D:", 'D', false, {}},
      {"", std::nullopt, false, {}},
  };
  ForEachCase(cases, [](const Case& c) {
    const DosPathParts split = SplitDosPath(c.in);
    EXPECT_EQ(split.drive, c.drive);
    EXPECT_EQ(split.from_root, c.from_root);
    EXPECT_EQ(split.parts, c.parts);
  });
}

}  // namespace
}  // namespace dkl
