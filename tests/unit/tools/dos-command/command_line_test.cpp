#include "command_line.h"

#include <gtest/gtest.h>

#include "program_search.h"

namespace dkl::tools {
namespace {

TEST(CommandTextOf, TakesTheTextAfterSlashC) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::optional<std::string> text;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    const Result<std::string> text = CommandTextOf(c.arguments);
    ASSERT_EQ(text.ok(), c.text.has_value()) << (c.arguments.empty() ? "" : c.arguments[0]);
    if (c.text) {
      EXPECT_EQ(text.value(), *c.text);
    }
  }
}

TEST(ParseCommandLine, SplitsWordsAndRedirections) {
  struct Case {
    const char* line;
    CommandLine expected;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result<CommandLine> parsed = ParseCommandLine(c.line);
    ASSERT_TRUE(parsed.ok()) << parsed.failure().text;
    EXPECT_EQ(parsed.value().words, c.expected.words);
    EXPECT_EQ(parsed.value().input, c.expected.input);
    EXPECT_EQ(parsed.value().output, c.expected.output);
    EXPECT_EQ(parsed.value().append, c.expected.append);
  }
}

TEST(ParseCommandLine, RefusesPipesAndRedirectionsWithoutAFile) {
  struct Case {
    const char* line;
    const char* message;
  };
  const Case cases[] = {
      {"prog a | more", "Pipes are not supported"},
      {"prog a|b", "Pipes are not supported"},
      {"prog >", "Syntax error"},
      {"prog <   ", "Syntax error"},
      {"prog > >out", "Syntax error"},
      {"prog >>", "Syntax error"},
      {"prog >|x", "Syntax error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result<CommandLine> parsed = ParseCommandLine(c.line);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.failure().text, c.message);
  }
}

TEST(IsNullDevice, NulInAnyCase) {
  for (const char* name : {"nul", "NUL", "Nul", "nul:", "NUL:", "nul.txt", "C:NUL", "\\DEV\\NUL"}) {
    EXPECT_TRUE(IsNullDevice(name)) << name;
  }
  for (const char* name : {"", "nu", "null", "xnul", "nul\\x", "n\x95l", "nulx.txt"}) {
    EXPECT_FALSE(IsNullDevice(name)) << name;
  }
}

TEST(PickProgram, FindsTheWordCaseBlindWithOrWithoutExtension) {
  struct Case {
    const char* word;
    std::vector<std::string> names;
    std::vector<std::string> runnable;
    std::optional<std::string> picked;
  };
  const Case cases[] = {
      {"PkZip", {"nobadge", "pkzip"}, {"nobadge", "pkzip"}, "pkzip"},
      {"pkzip", {"PKZIP.EXE"}, {"PKZIP.EXE"}, "PKZIP.EXE"},
      {"PKZIP", {"pkzip.exe", "pkzip.com"}, {"pkzip.exe", "pkzip.com"}, "pkzip.com"},
      {"pkzip.exe", {"pkzip"}, {"pkzip"}, "pkzip"},
      {"PKZIP.EXE", {"pkzip.exe", "pkzip"}, {"pkzip.exe", "pkzip"}, "pkzip.exe"},
      {"PkZip", {"pkzip", "PkZip"}, {"pkzip", "PkZip"}, "PkZip"},  // exact spelling first
      {"PkZip", {"pkzip", "PKZIP"}, {"pkzip", "PKZIP"}, "PKZIP"},  // else lowest bytes
      {"PkZip", {"pkzip"}, {}, std::nullopt},                      // not executable
      {"PkZip", {"pkzip.bat"}, {"pkzip.bat"}, std::nullopt},       // batch files are not run
      {"pkzip.txt", {"pkzip"}, {"pkzip"}, std::nullopt},
      {"pk", {"pkzip"}, {"pkzip"}, std::nullopt},
      {"", {""}, {""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto runnable = [&](const std::string& name) {
      return std::find(c.runnable.begin(), c.runnable.end(), name) != c.runnable.end();
    };
    EXPECT_EQ(PickProgram(c.word, c.names, runnable), c.picked);
  }
}

TEST(ProgramSearchPath, OwnDirectoryThenPathThenCurrent) {
  using Paths = std::vector<std::filesystem::path>;
  EXPECT_EQ(ProgramSearchPath("/cwd", "/usr/bin:/bin", "/opt/dkl/bin"),
            (Paths{"/opt/dkl/bin", "/usr/bin", "/bin", "/cwd"}));
  EXPECT_EQ(ProgramSearchPath("/cwd", "", "/own"), (Paths{"/own", "/cwd"}));
  EXPECT_EQ(ProgramSearchPath("/cwd", "::/x:", "/own"), (Paths{"/own", "/x", "/cwd"}));
}

}  // namespace
}  // namespace dkl::tools
