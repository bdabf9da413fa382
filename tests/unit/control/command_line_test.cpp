#include "control/command_line.h"

#include <gtest/gtest.h>

namespace dkl {
namespace {

enum class Outcome { kUsage, kConfigScreen, kWalk, kSingle };

struct Case {
  const char* tail;
  Outcome outcome;
  const char* value;  // DriveText for a walk, the archive name for one archive
};

const Case kCases[] = {
    {"", Outcome::kUsage, ""},
    {"hello world", Outcome::kUsage, ""},
    {"/s", Outcome::kUsage, ""},  // the name is empty
    {"-s x.zip", Outcome::kUsage, ""},
    {"/a", Outcome::kWalk, ":"},  // no drive after it: cannot be entered later
    {"/a c", Outcome::kWalk, "C:"},
    {"/a cdrom", Outcome::kWalk, "C:"},
    {"/A c:", Outcome::kWalk, "C:"},
    {"/a 1", Outcome::kWalk, "1:"},
    {"/a c: /a d:", Outcome::kWalk, "D:"},
    {"/a c: /s x.zip", Outcome::kUsage, ""},
    {"/s x.zip", Outcome::kSingle, "x.zip"},
    {"/S ..\\X", Outcome::kSingle, "..\\X"},
    {"\t /s \t x.zip  ", Outcome::kSingle, "x.zip"},
    {"/s one.zip /s", Outcome::kUsage, ""},  // the later /s empties the name
    {"/s one.zip /s two.zip", Outcome::kSingle, "two.zip"},
    {"/s x.zip /i", Outcome::kConfigScreen, "x.zip"},  // set, but never used
    {"/i /a c", Outcome::kConfigScreen, ""},
    {"/I", Outcome::kConfigScreen, ""},
    {"/s /i", Outcome::kConfigScreen, "/i"},  // the name is taken, then /i is met on its own
};

TEST(CommandLineTest, ArgumentRules) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    RunState run;
    const ArgumentOutcome outcome = ApplyArguments(run, SplitArguments(c.tail));
    if (c.outcome == Outcome::kConfigScreen) {
      EXPECT_EQ(outcome, ArgumentOutcome::kConfigScreen);
      EXPECT_EQ(run.SingleArchiveName.str(), c.value);
      continue;
    }
    EXPECT_EQ(outcome, ArgumentOutcome::kDone);
    EXPECT_EQ(NeedsUsage(run), c.outcome == Outcome::kUsage);
    if (c.outcome == Outcome::kWalk) {
      EXPECT_EQ(run.DriveText.str(), c.value);
    }
    if (c.outcome == Outcome::kSingle) {
      EXPECT_EQ(run.SingleArchiveName.str(), c.value);
    }
  }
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
