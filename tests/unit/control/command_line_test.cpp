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

enum class Outcome { kUnknownWord, kUsage, kConfigScreen, kWalk, kSingle };

// What the program makes of a command tail, in its order: every word must be known before any
// option acts, then the loop runs.
Outcome Decide(const std::vector<Text<>>& words, RunState& run) {
  if (!AllWordsKnown(words)) return Outcome::kUnknownWord;
  if (ApplyArguments(run, words) == ArgumentOutcome::kConfigScreen) return Outcome::kConfigScreen;
  if (NeedsUsage(run)) return Outcome::kUsage;
  return run.WalkMode ? Outcome::kWalk : Outcome::kSingle;
}

// A command tail and {what it leads to, the DriveText for a walk or the archive name for one
// archive or the configuration screen}.
const std::vector<TestCase<std::string, std::tuple<Outcome, std::string>>> kCases = {
    {"", {Outcome::kUsage, ""}},
    {"/s", {Outcome::kUsage, ""}},  // the name is empty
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
    // An operand is tested as an option too, and takes its own operand: /a's drive here.
    {"/s /a d:", {Outcome::kUsage, ""}},
    {"/s /s x.zip", {Outcome::kSingle, "x.zip"}},
    {"/a /s x.zip", {Outcome::kUsage, ""}},
    {"/s -x", {Outcome::kSingle, "-x"}},  // an operand may be any word
    {"/a -p", {Outcome::kWalk, "-:"}},
    // Any other word is unknown, wherever it stands: a guess at an option runs nothing.
    {"hello world", {Outcome::kUnknownWord, ""}},
    {"-s x.zip", {Outcome::kUnknownWord, ""}},
    {"-p /a d:", {Outcome::kUnknownWord, ""}},
    {"/a d: --dry-run", {Outcome::kUnknownWord, ""}},
    {"/a d: /x", {Outcome::kUnknownWord, ""}},
    {"/a d: /p -n", {Outcome::kUnknownWord, ""}},
    {"/preview /a d:", {Outcome::kUnknownWord, ""}},
    {"/s x.zip extra", {Outcome::kUnknownWord, ""}},  // a third word after /s NAME
    {"/s x.zip y.zip", {Outcome::kUnknownWord, ""}},
    {"/i junk", {Outcome::kUnknownWord, ""}},  // checked before /i acts
    {"junk /i", {Outcome::kUnknownWord, ""}},
    {"/s /i junk", {Outcome::kUnknownWord, ""}},
    {"/a d: /s", {Outcome::kWalk, "D:"}},  // /s as the last word: known; no name, so no /s
    // The lone options count only alone.
    {"--help /s x.zip", {Outcome::kUnknownWord, ""}},
    {"/a d: -h", {Outcome::kUnknownWord, ""}},
    {"/s x.zip /?", {Outcome::kUnknownWord, ""}},
    {"/a d: --version", {Outcome::kUnknownWord, ""}},
    {"/a d: /i /x", {Outcome::kUnknownWord, ""}},
};

TEST(CommandLineTest, ArgumentRules) {
  ForEachCase(kCases, [](const auto& c) {
    const auto& [expected, value] = c.out;
    RunState run;
    const Outcome outcome = Decide(SplitArguments(c.in), run);
    EXPECT_EQ(outcome, expected);
    if (expected == Outcome::kWalk) {
      EXPECT_EQ(run.DriveText.str(), value);
    }
    if (expected == Outcome::kSingle || expected == Outcome::kConfigScreen) {
      EXPECT_EQ(run.SingleArchiveName.str(), value);
    }
  });
}

// A command tail and {whether it previews, whether the configuration screen opens, whether the
// usage text shows, the archive name}: /p is one more word of the loop, tested wherever it
// stands, the word after /s included.
TEST(CommandLineTest, PreviewAnywhereTheLoopReachesIt) {
  const std::vector<TestCase<std::string, std::tuple<bool, bool, bool, std::string>>> cases = {
      {"/p /a d:", {true, false, false, ""}},
      {"/a d: /p", {true, false, false, ""}},
      {"/P /a d:", {true, false, false, ""}},
      {"/p /s x.zip", {true, false, false, "x.zip"}},
      {"/s x.zip /p", {true, false, false, "x.zip"}},
      {"/s /p", {true, false, false, "/p"}},  // /p is the name, and is then met on its own
      {"/p", {true, false, true, ""}},        // alone: a wrong command line
      {"/p /p /s x.zip", {true, false, false, "x.zip"}},
      {"/a d: /s x.zip /p", {true, false, true, "x.zip"}},
      {"/p /i", {true, true, false, ""}},  // /i wins
      {"/i /p /a d:", {false, true, false, ""}},
      // Guesses at a preview are unknown words: the usage text, and neither preview nor walk.
      {"-p /a d:", {false, false, true, ""}},
      {"/preview /a d:", {false, false, true, ""}},
      {"/a d: --dry-run", {false, false, true, ""}},
      {"/p /a d: -n", {false, false, true, ""}},
  };
  ForEachCase(cases, [](const auto& c) {
    const auto& [preview, config_screen, usage, name] = c.out;
    RunState run;
    const auto words = SplitArguments(c.in);
    const Outcome outcome = Decide(words, run);
    EXPECT_EQ(run.Preview, preview);
    EXPECT_EQ(outcome == Outcome::kConfigScreen, config_screen);
    EXPECT_EQ(AsksForPreview(words), preview && !config_screen);
    EXPECT_EQ(outcome == Outcome::kUsage || outcome == Outcome::kUnknownWord, usage);
    EXPECT_EQ(run.SingleArchiveName.str(), name);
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
