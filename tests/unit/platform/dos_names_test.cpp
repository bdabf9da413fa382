#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dkl {
namespace {

TEST(IsShortName, FollowsTheEightThreeRule) {
  struct Case {
    const char* name;
    bool short_name;
  };
  const Case cases[] = {
      {"GAME.ZIP", true},   {"game.zip", true},  {"12345678.123", true},
      {"A", true},          {"~1", true},        {"A-B_C!#$.%&'", true},
      {"()@^`{}~.X", true}, {"\x82T\x82", true}, {"123456789.ZIP", false},
      {"A.ZIPX", false},    {"A.", false},       {".A", false},
      {"A.B.C", false},     {"A B", false},      {"A+B", false},
      {"A;B.Z", false},     {"A[1]", false},     {"", false},
      {".", false},         {"..", false},       {"A\x01", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsShortName(c.name), c.short_name) << c.name;
}

// Host names in listing order and the DOS name each gets.
struct NamingCase {
  const char* what;
  std::vector<std::string> host_names;
  std::vector<Bytes> dos_names;
};

TEST(AssignDosNames, ShortNamesInUpperCaseAndAliasesForTheRest) {
  const NamingCase cases[] = {
      {"short names in upper case", {"game.zip", "README"}, {"GAME.ZIP", "README"}},
      {"a case twin: the first keeps the name", {"A.ZIP", "a.zip"}, {"A.ZIP", "A~1.ZIP"}},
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
  for (const NamingCase& c : cases) {
    EXPECT_EQ(AssignDosNames(c.host_names), c.dos_names) << c.what;
  }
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

TEST(FindNamePart, HostNameThenDosNameThenHostNameCaseBlind) {
  const std::vector<std::string> host_names = {"A.ZIP", "a.zip", "Long Name.zip", "caf\u00E9"};
  const std::vector<Bytes> dos_names = AssignDosNames(host_names);
  ASSERT_EQ(dos_names, (std::vector<Bytes>{"A.ZIP", "A~1.ZIP", "LONGNA~1.ZIP", "CAF\x82"}));
  struct Case {
    const char* part;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    EXPECT_EQ(FindNamePart(host_names, dos_names, c.part), c.found) << c.part;
  }
}

TEST(SearchAdmits, HiddenSystemAndDirectoriesOnlyWhenAskedForAndLabelsAlone) {
  struct Case {
    uint8_t mask;
    uint8_t attributes;
    bool admitted;
  };
  const Case cases[] = {
      {0x00, 0x20, true},  {0x00, 0x21, true},  {0x00, 0x22, false}, {0x02, 0x22, true},
      {0x00, 0x24, false}, {0x04, 0x24, true},  {0x00, 0x10, false}, {0x10, 0x10, true},
      {0x10, 0x12, false}, {0x3F, 0x08, false}, {0x08, 0x08, true},  {0x08, 0x20, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchAdmits(c.mask, c.attributes), c.admitted)
        << static_cast<int>(c.mask) << " " << static_cast<int>(c.attributes);
  }
}

TEST(SplitDosPath, DriveRootAndParts) {
  struct Case {
    const char* path;
    std::optional<char> drive;
    bool from_root;
    std::vector<std::string_view> parts;
  };
  const Case cases[] = {
      {"C:\\GAMES\\X.ZIP", 'C', true, {"GAMES", "X.ZIP"}},
      {"d:games/x.zip", 'd', false, {"games", "x.zip"}},
      {"\\\\A//B\\", std::nullopt, true, {"A", "B"}},
      {"..\\.\\X", std::nullopt, false, {"..", ".", "X"}},
      {"D:", 'D', false, {}},
      {"", std::nullopt, false, {}},
  };
  for (const Case& c : cases) {
    const DosPathParts split = SplitDosPath(c.path);
    EXPECT_EQ(split.drive, c.drive) << c.path;
    EXPECT_EQ(split.from_root, c.from_root) << c.path;
    EXPECT_EQ(split.parts, c.parts) << c.path;
  }
}

}  // namespace
}  // namespace dkl
