#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/dos_path.h"

namespace dkl {
namespace {

struct PatternCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(MatchesDosPattern, FollowsTheDosRules) {
  const PatternCase cases[] = {
      // The program's own searches.
      {"*.ZIP", "GAMES.ZIP", true},
      {"*.ZIP", "games.zip", true},
      {"*.ZIP", "Games.Zip", true},
      {"*.ZIP", "GAMES.ZI", false},
      {"*.ZIP", "GAMES.ZIPX", false},
      {"*.ZIP", "ZIP", false},
      {"*.ZIP", "old.tar.zip", true},  // the extension follows the last dot
      {"*.ZIP", ".zip", true},
      {"*.ZIP", "..", false},
      {"*.", "GAMES", true},
      {"*.", "GAMES.ZIP", false},
      {"*.", "OLD.DIR", false},
      {"*.", ".", true},
      {"*.", "..", true},
      {"*.", ".profile", false},  // a dot file's "extension" is its name
      // A pattern without a dot wants names without an extension, like "*.".
      {"*", "GAMES", true},
      {"*", "GAMES.ZIP", false},
      {"GAMES", "games", true},
      {"GAMES", "GAMES.ZIP", false},
      {"*.*", "GAMES.ZIP", true},
      {"*.*", "GAMES", true},
      {"*.*", "..", true},
      // '?' is one character, or nothing at the end of its half, like 8.3 blank padding.
      {"A?.ZIP", "AB.ZIP", true},
      {"A?.ZIP", "A.ZIP", true},
      {"A?.ZIP", "ABC.ZIP", false},
      {"A?B.ZIP", "AB.ZIP", false},
      {"????????.???", "X.Z", true},
      {"X.Z??", "X.Z", true},
      {"X.?", "X.ZZ", false},
      // '*' takes the rest of its half; what follows it there is ignored, as in DOS.
      {"A*.TXT", "AXYB.TXT", true},
      {"A*.TXT", "BXYB.TXT", false},
      {"A*B.TXT", "AXYC.TXT", true},
      {"*X", "BANANA", true},
      {"B*.Z*Q", "BANANA.ZIP", true},
      {"B*.Y*", "BANANA.ZIP", false},
      // Only a to z fold: é (82h) and É (90h) stay two letters, as in DOS names.
      {"CAF\x90.ZIP", "caf\x82.zip", false},
      {"CAF\x82.ZIP", "caf\x82.zip", true},
      {"CAF\x90.ZIP", "cafe.zip", false},
      // Literal characters stay literal.
      {"A-B_C.ZIP", "a-b_c.zip", true},
      {"A.B.ZIP", "a.b.zip", true},
      {"A.B.ZIP", "axb.zip", false},
      {"", "A", false},
      {"?", "", true},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.matches)
        << '"' << c.pattern << "\" against \"" << c.name << '"';
  }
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
  const char* unsafe[] = {"",     "A B.ZIP", "A<B",     "A>B",   "A|B",  "A\"B", "A+B",
                          "A=B",  "A;B",     "A,B",     "A[B",   "A]B",  "A*B",  "A?B",
                          "A\\B", "A:B",     "A\x01.Z", "A\x7F", "\t.Z", ".",    ".."};
  for (const char* name : unsafe) EXPECT_FALSE(IsCreatableName(name)) << name;
  const char* safe[] = {"GAMES.ZIP", "caf\x82.zip",  ".hidden", "a-b_c!#$%&'()@^`{}~.x",
                        "\xC9",      "LONGNAME.TEXT"};
  for (const char* name : safe) EXPECT_TRUE(IsCreatableName(name)) << name;
}

TEST(DosErrorFromErrno, MapsHostErrorsToDosCodes) {
  struct Case {
    int host;
    uint16_t dos;
  };
  const Case cases[] = {
      {0, 0},       {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4},   {ENFILE, 4},
      {EACCES, 5},  {EPERM, 5},  {EISDIR, 5},  {ETXTBSY, 5},      {EBADF, 6},    {ENOMEM, 8},
      {EROFS, 150}, {EIO, 152},  {ENXIO, 152}, {ENODEV, 152},     {ESTALE, 152}, {ENOTCONN, 152},
  };
  for (const Case& c : cases) EXPECT_EQ(DosErrorFromErrno(c.host), c.dos) << "errno " << c.host;
}

}  // namespace
}  // namespace dkl
