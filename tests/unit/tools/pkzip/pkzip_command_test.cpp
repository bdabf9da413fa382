#include "pkzip_command.h"

#include <gtest/gtest.h>

#include "tool_output.h"

namespace dkl::tools {
namespace {

TEST(ParsePkzipCommand, AcceptsTheDeleteAndCommentForms) {
  struct Case {
    std::vector<std::string_view> words;
    PkzipAction action;
    std::string archive;
    std::vector<std::string> names;
    std::vector<std::string> lists;
  };
  const Case cases[] = {
      {{"X.ZIP", "-d", "@C:\\UTIL\\DEKLUTR.LST"},
       PkzipAction::kDelete,
       "X.ZIP",
       {},
       {"C:\\UTIL\\DEKLUTR.LST"}},
      {{"X.ZIP", "-D", "FILE_ID.DIZ", "*.NFO"},
       PkzipAction::kDelete,
       "X.ZIP",
       {"FILE_ID.DIZ", "*.NFO"},
       {}},
      {{"-d", "X", "A.TXT", "@L1", "@L2"}, PkzipAction::kDelete, "X", {"A.TXT"}, {"L1", "L2"}},
      {{"X.ZIP", "-z"}, PkzipAction::kComment, "X.ZIP", {}, {}},
      {{"-Z", "..\\X.ZIP"}, PkzipAction::kComment, "..\\X.ZIP", {}, {}},
      {{"X.ZIP", "-d", "-d", "A"}, PkzipAction::kDelete, "X.ZIP", {"A"}, {}},
      {{"-D.ZIP", "-d", "@L"}, PkzipAction::kDelete, "-D.ZIP", {}, {"L"}},  // a name, no option
      {{"-z.zip", "-z"}, PkzipAction::kComment, "-z.zip", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    const Result<PkzipCommand> parsed = ParsePkzipCommand(c.words);
    ASSERT_TRUE(parsed.ok()) << parsed.failure().text;
    EXPECT_EQ(parsed.value().action, c.action);
    EXPECT_EQ(parsed.value().archive, c.archive);
    EXPECT_EQ(parsed.value().names, c.names);
    EXPECT_EQ(parsed.value().list_files, c.lists);
  }
}

TEST(ParsePkzipCommand, RefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string_view> words;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no archive named"},
      {{"X.ZIP"}, "no action: -d or -z"},
      {{"X.ZIP", "-d"}, "-d needs @LISTFILE or names"},
      {{"X.ZIP", "-z", "A.TXT"}, "-z takes no names"},
      {{"X.ZIP", "-z", "@LIST"}, "-z takes no names"},
      {{"X.ZIP", "-d", "A", "-z"}, "-d and -z cannot be used together"},
      {{"X.ZIP", "-a", "A"}, "unknown option -a"},
      {{"X.ZIP", "-d", "@"}, "@ must be followed by a list file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result<PkzipCommand> parsed = ParsePkzipCommand(c.words);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.failure().kind, FailureKind::kUsage);
    EXPECT_EQ(parsed.failure().text, c.message);
  }
}

TEST(WithDefaultExtension, AppendsZipOnlyWhenTheNameHasNoExtension) {
  struct Case {
    const char* typed;
    const char* used;
  };
  const Case cases[] = {
      {"X", "X.ZIP"},
      {"x.zip", "x.zip"},
      {"GAME.ARC", "GAME.ARC"},
      {"..\\X", "..\\X.ZIP"},  // the dots of a folder are not an extension
      {"C:\\OLD.DIR\\X", "C:\\OLD.DIR\\X.ZIP"},
      {"C:X", "C:X.ZIP"},
      {"sub/x", "sub/x.ZIP"},
      {".hidden", ".hidden"},
      {"..", ".."},
      {"DIR\\", "DIR\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.typed), c.used) << c.typed;
}

}  // namespace
}  // namespace dkl::tools
