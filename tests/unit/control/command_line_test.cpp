#include "control/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::TestCase;

enum class Outcome { kUsage, kConfigScreen, kWalk, kSingle };

// A command tail and {what it leads to, the DriveText for a walk or the archive name for one
// archive}.
const std::vector<TestCase<std::string, std::tuple<Outcome, std::string>>> kCases = {
    {"", {Outcome::kUsage, ""}},
    {"hello world", {Outcome::kUsage, ""}},
    {"/s", {Outcome::kUsage, ""}},  // the name is empty
    {"-s x.zip", {Outcome::kUsage, ""}},
    {"/a", {Outcome::kWalk, ":"}},  // no drive after it: cannot be entered later
    {"/a c", {Outcome::kWalk, "C:"}},
    {"/a cdrom", {Outcome::kWalk, "C:"}},
    {"/A c:", {Outcome::kWalk, "C:"}},
    {"/a 1", {Outcome::kWalk, "1:"}},
    // The first and last letters are upper-cased, the characters beside them are not.
    {"/a a:", {Outcome::kWalk, "A:"}},
    {"/a z:", {Outcome::kWalk, "Z:"}},
    {"/a `:", {Outcome::kWalk, "`:"}},
    {"/a {:", {Outcome::kWalk, "{:"}},
    {"/a c: /a d:", {Outcome::kWalk, "D:"}},
    {"/a c: /s x.zip", {Outcome::kUsage, ""}},
    {"/s x.zip", {Outcome::kSingle, "x.zip"}},
    {"/S ..\\X", {Outcome::kSingle, "..\\X"}},
    {"\t /s \t x.zip  ", {Outcome::kSingle, "x.zip"}},
    {"/s one.zip /s", {Outcome::kUsage, ""}},  // the later /s empties the name
    {"/s one.zip /s two.zip", {Outcome::kSingle, "two.zip"}},
    {"/s x.zip /i", {Outcome::kConfigScreen, "x.zip"}},  // set, but never used
    {"/i /a c", {Outcome::kConfigScreen, ""}},
    {"/I", {Outcome::kConfigScreen, ""}},
    {"/s /i", {Outcome::kConfigScreen, "/i"}},  // the name is taken, then /i is met on its own
};

TEST(CommandLineTest, ArgumentRules) {
  ForEachCase(kCases, [](const auto& c) {
    const auto& [expected, value] = c.out;
    RunState run;
    const ArgumentOutcome outcome = ApplyArguments(run, SplitArguments(c.in));
    if (expected == Outcome::kConfigScreen) {
      EXPECT_EQ(outcome, ArgumentOutcome::kConfigScreen);
      EXPECT_EQ(run.SingleArchiveName.str(), value);
      return;
    }
    EXPECT_EQ(outcome, ArgumentOutcome::kDone);
    EXPECT_EQ(NeedsUsage(run), expected == Outcome::kUsage);
    if (expected == Outcome::kWalk) {
      EXPECT_EQ(run.DriveText.str(), value);
    }
    if (expected == Outcome::kSingle) {
      EXPECT_EQ(run.SingleArchiveName.str(), value);
    }
  });
}

TEST(CommandLineTest, OptionsThatStandAlone) {
  const std::vector<TestCase<std::string, LoneOption>> cases = {
      {"--help", LoneOption::kHelp},       {"-h", LoneOption::kHelp},
      {"/?", LoneOption::kHelp},           {"--version", LoneOption::kVersion},
      {"--help /s x", LoneOption::kNone},  // not alone: the usual rules
      {"--HELP", LoneOption::kNone},       {"-?", LoneOption::kNone},
      {"/s --version", LoneOption::kNone},
  };
  ForEachCase(cases, [](const auto& c) { EXPECT_EQ(LoneOptionOf(SplitArguments(c.in)), c.out); });
}

TEST(CommandLineTest, WordsAreSeparatedByControlCharactersAndBlanks) {
  const auto words =
      SplitArguments(std::string("a\x01"
                                 "b\x1f"
                                 "c  d",
                                 9));
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0].str(), "a");
  EXPECT_EQ(words[3].str(), "d");
}

}  // namespace
}  // namespace dkl
