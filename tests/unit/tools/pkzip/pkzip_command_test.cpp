/*
 * Checks how the archiver's arguments become a command: an action, an archive name, member names
 * and list files. One table holds the accepted forms with each parsed field, another the refused
 * forms with their exact messages. The last test covers the extension added to a typed archive
 * name.
 */
#include "pkzip_command.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/table_cases.h"
#include "tool_output.h"

namespace dkl::tools {
namespace {

using dkl::testing::ExpectCases;
using dkl::testing::ForEachCase;
using dkl::testing::TestCase;

// Options may stand before or after the archive. The first word that is no option is the archive
// and later ones are member names, so "-d X A.TXT" deletes A.TXT from X. Giving -d twice is
// accepted, and list files are kept without their @.
TEST(ParsePkzipCommand, AcceptsTheDeleteAndCommentForms) {
  struct Case {
    std::vector<std::string_view> in;  // the words after the program's name
    PkzipAction action;
    std::string archive;
    std::vector<std::string> names;
    std::vector<std::string> lists;
  };
  const std::vector<Case> cases = {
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
  ForEachCase(cases, [](const Case& c) {
    const Result<PkzipCommand> parsed = ParsePkzipCommand(c.in);
    ASSERT_TRUE(parsed.ok()) << parsed.failure().text;
    EXPECT_EQ(parsed.value().action, c.action);
    EXPECT_EQ(parsed.value().archive, c.archive);
    EXPECT_EQ(parsed.value().names, c.names);
    EXPECT_EQ(parsed.value().list_files, c.lists);
  });
}

// Some rows break two rules and so fix which message wins: with no words the missing archive is
// reported before the missing action, and "-d A -z" is reported as a conflict, not as names given
// to -z.
TEST(ParsePkzipCommand, RefusesWhatItCannotDo) {
  // The words and the message that refuses them.
  const std::vector<TestCase<std::vector<std::string_view>, std::string>> cases = {
      {{}, "no archive named"},
      {{"X.ZIP"}, "no action: -d or -z"},
      {{"X.ZIP", "-d"}, "-d needs @LISTFILE or names"},
      {{"X.ZIP", "-z", "A.TXT"}, "-z takes no names"},
      {{"X.ZIP", "-z", "@LIST"}, "-z takes no names"},
      {{"X.ZIP", "-d", "A", "-z"}, "-d and -z cannot be used together"},
      {{"X.ZIP", "-a", "A"}, "unknown option -a"},
      {{"X.ZIP", "-d", "@"}, "@ must be followed by a list file"},
  };
  ForEachCase(cases, [](const auto& c) {
    const Result<PkzipCommand> parsed = ParsePkzipCommand(c.in);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.failure().kind, FailureKind::kUsage);
    EXPECT_EQ(parsed.failure().text, c.out);
  });
}

// The extension is looked for after the last backslash, slash or colon. Any dot there counts,
// which leaves ".hidden" and ".." alone, and a name that ends in a separator has nothing to
// extend.
TEST(WithDefaultExtension, AppendsZipOnlyWhenTheNameHasNoExtension) {
  // The name typed and the name used.
  const std::vector<TestCase<std::string, std::string>> cases = {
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
  ExpectCases(cases, [](const std::string& typed) { return WithDefaultExtension(typed); });
}

}  // namespace
}  // namespace dkl::tools
