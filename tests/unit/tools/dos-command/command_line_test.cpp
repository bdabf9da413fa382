/*
 * Covers the steps that lead from the interpreter's arguments to a program: taking out the command
 * text, splitting it into words and redirections, recognising the null device, and picking a file
 * by name from the folders searched. The functions are tested one by one on plain values, without
 * reading a real directory. The name matching follows DOS habits, while the search path is split
 * at colons as on the host.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "program_search.h"
#include "support/table_cases.h"

namespace dkl::tools {
namespace {

using dkl::testing::ExpectCases;
using dkl::testing::ForEachCase;
using dkl::testing::TestCase;

// Text joined to the switch is taken as it stands, so "/Cdir" gives "dir". Each later argument is
// added with a blank before it, which is why {"/C", "PkZip"} gives a leading blank. A bare "/C" is
// a valid, empty command and not a failure.
TEST(CommandTextOf, TakesTheTextAfterSlashC) {
  // The arguments and the command text, if they hold one.
  const std::vector<TestCase<std::vector<std::string_view>, std::optional<std::string>>> cases = {
      {{"/C PkZip X.ZIP -d @C:\\UTIL\\DEKLUTR.LST >nul"},
       " PkZip X.ZIP -d @C:\\UTIL\\DEKLUTR.LST >nul"},
      {{"/C", "PkZip", "X.ZIP", "-z<C:\\CMT"}, " PkZip X.ZIP -z<C:\\CMT"},
      {{"/c", "nobadge X.ZIP"}, " nobadge X.ZIP"},
      {{"  /Cdir"}, "dir"},
      {{"/C"}, ""},
      {{}, std::nullopt},
      {{"PkZip X.ZIP"}, std::nullopt},
      {{"/K PkZip"}, std::nullopt},
  };
  ExpectCases(cases, [](const std::vector<std::string_view>& arguments) {
    const Result<std::string> text = CommandTextOf(arguments);
    // A refusal becomes an empty optional, which keeps it distinct from the empty text of a bare
    // "/C".
    return text.ok() ? std::optional<std::string>(text.value()) : std::nullopt;
  });
}

TEST(ParseCommandLine, SplitsWordsAndRedirections) {
  // A redirection sign ends the word before it, so "-z<C:\\UTIL\\DEKLUTR.CMT" gives the word "-z"
  // and an input file. When a direction is given twice the last one counts, including its append
  // flag: ">>a >b" writes to b without appending. A line with no words still parses.
  const std::vector<TestCase<std::string, CommandLine>> cases = {
      {" PkZip X.ZIP -d @C:\\UTIL\\DEKLUTR.LST >nul",
       {{"PkZip", "X.ZIP", "-d", "@C:\\UTIL\\DEKLUTR.LST"}, std::nullopt, "nul", false}},
      {" PkZip X.ZIP -z<C:\\UTIL\\DEKLUTR.CMT >nul",
       {{"PkZip", "X.ZIP", "-z"}, "C:\\UTIL\\DEKLUTR.CMT", "nul", false}},
      {"prog < in.txt > out.txt", {{"prog"}, "in.txt", "out.txt", false}},
      {"prog>>LOG.TXT arg", {{"prog", "arg"}, std::nullopt, "LOG.TXT", true}},
      {"<in prog", {{"prog"}, "in", std::nullopt, false}},
      {"prog >a >b <c <d", {{"prog"}, "d", "b", false}},
      {"prog >>a >b", {{"prog"}, std::nullopt, "b", false}},
      {"\tprog\t a  \t b\r\n", {{"prog", "a", "b"}, std::nullopt, std::nullopt, false}},
      {"", {{}, std::nullopt, std::nullopt, false}},
      {"   >nul", {{}, std::nullopt, "nul", false}},
      // Shell characters mean nothing here: they stay in the words.
      {"prog a;touch$(x)`y` \"q r\" & ~ *",
       {{"prog", "a;touch$(x)`y`", "\"q", "r\"", "&", "~", "*"},
        std::nullopt,
        std::nullopt,
        false}},
      {"prog >out;rm -rf x", {{"prog", "-rf", "x"}, std::nullopt, "out;rm", false}},
  };
  ForEachCase(cases, [](const auto& c) {
    const Result<CommandLine> parsed = ParseCommandLine(c.in);
    // The assertion stops the case here, because value() is read below.
    ASSERT_TRUE(parsed.ok()) << parsed.failure().text;
    EXPECT_EQ(parsed.value().words, c.out.words);
    EXPECT_EQ(parsed.value().input, c.out.input);
    EXPECT_EQ(parsed.value().output, c.out.output);
    EXPECT_EQ(parsed.value().append, c.out.append);
  });
}

TEST(ParseCommandLine, RefusesPipesAndRedirectionsWithoutAFile) {
  // A line and the message that refuses it.
  const std::vector<TestCase<std::string, std::string>> cases = {
      {"prog a | more", "Pipes are not supported"},
      {"prog a|b", "Pipes are not supported"},
      {"prog >", "Syntax error"},
      {"prog <   ", "Syntax error"},
      {"prog > >out", "Syntax error"},
      {"prog >>", "Syntax error"},
      {"prog >|x", "Syntax error"},
  };
  // A sign with no name after it is reported before a pipe is looked for, so ">|x" is a syntax
  // error and not a refused pipe.
  ForEachCase(cases, [](const auto& c) {
    const Result<CommandLine> parsed = ParseCommandLine(c.in);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.failure().text, c.out);
  });
}

TEST(IsNullDevice, NulInAnyCase) {
  std::vector<TestCase<std::string, bool>> cases;
  // The last part of the path decides, without its extension or a closing colon. So "\\DEV\\NUL"
  // and "nul.txt" are the device, while "nul\\x" is a file in a folder of that name.
  for (const char* name : {"nul", "NUL", "Nul", "nul:", "NUL:", "nul.txt", "C:NUL", "\\DEV\\NUL"}) {
    cases.push_back({name, true});
  }
  for (const char* name : {"", "nu", "null", "xnul", "nul\\x", "n\x95l", "nulx.txt"}) {
    cases.push_back({name, false});
  }
  ExpectCases(cases, [](const std::string& name) { return IsNullDevice(name); });
}

TEST(PickProgram, FindsTheWordCaseBlindWithOrWithoutExtension) {
  // {the word, the names in the directory, those that may run} and the name picked.
  using Names = std::vector<std::string>;
  // A word without an extension matches a bare name, a .com or an .exe, with .com ahead of .exe. A
  // word ending in .exe prefers that file and falls back to the bare name, so "pkzip.exe" finds
  // "pkzip"; with .txt there is no such fallback. An empty word finds nothing, even where the list
  // holds an empty name.
  const std::vector<TestCase<std::tuple<std::string, Names, Names>, std::optional<std::string>>>
      cases = {
          {{"PkZip", {"nobadge", "pkzip"}, {"nobadge", "pkzip"}}, "pkzip"},
          {{"pkzip", {"PKZIP.EXE"}, {"PKZIP.EXE"}}, "PKZIP.EXE"},
          {{"PKZIP", {"pkzip.exe", "pkzip.com"}, {"pkzip.exe", "pkzip.com"}}, "pkzip.com"},
          {{"pkzip.exe", {"pkzip"}, {"pkzip"}}, "pkzip"},
          {{"PKZIP.EXE", {"pkzip.exe", "pkzip"}, {"pkzip.exe", "pkzip"}}, "pkzip.exe"},
          {{"PkZip", {"pkzip", "PkZip"}, {"pkzip", "PkZip"}}, "PkZip"},  // exact spelling first
          {{"PkZip", {"pkzip", "PKZIP"}, {"pkzip", "PKZIP"}}, "PKZIP"},  // else lowest bytes
          {{"PkZip", {"pkzip"}, {}}, std::nullopt},                      // not executable
          {{"PkZip", {"pkzip.bat"}, {"pkzip.bat"}}, std::nullopt},       // batch files are not run
          {{"pkzip.txt", {"pkzip"}, {"pkzip"}}, std::nullopt},
          {{"pk", {"pkzip"}, {"pkzip"}}, std::nullopt},
          {{"", {""}, {""}}, std::nullopt},
      };
  ExpectCases(cases, [](const std::string& word, const Names& names, const Names& may_run) {
    // Being in the directory and being allowed to run are separate lists, so a case can offer a
    // matching name that must still be passed over.
    const auto runnable = [&](const std::string& name) {
      return std::find(may_run.begin(), may_run.end(), name) != may_run.end();
    };
    return PickProgram(word, names, runnable);
  });
}

// The current directory is never searched: neither by itself nor through a relative PATH entry.
TEST(ProgramSearchPath, OwnDirectoryThenAbsolutePathEntries) {
  using Paths = std::vector<std::filesystem::path>;
  EXPECT_EQ(ProgramSearchPath("/usr/bin:/bin", "/opt/dkl/bin"),
            (Paths{"/opt/dkl/bin", "/usr/bin", "/bin"}));
  EXPECT_EQ(ProgramSearchPath("", "/own"), (Paths{"/own"}));
  // On the host an empty PATH entry stands for the current directory, so the empty parts around
  // the colons are dropped and "/x" alone remains.
  EXPECT_EQ(ProgramSearchPath("::/x:", "/own"), (Paths{"/own", "/x"}));
  EXPECT_EQ(ProgramSearchPath(".:bin:/x:./tools:", "/own"), (Paths{"/own", "/x"}));
  // With no directory of its own, the search path starts at PATH and gains no empty entry.
  EXPECT_EQ(ProgramSearchPath("/x", ""), (Paths{"/x"}));
}

}  // namespace
}  // namespace dkl::tools
