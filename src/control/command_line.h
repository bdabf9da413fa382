// The command line: its words, and the options they set.
#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"
#include "state/run_state.h"

namespace dkl {

// The words of a command tail, separated by runs of characters 0 to 32; there is no quoting.
std::vector<Text<>> SplitArguments(std::string_view tail);

// Whether the loop knows every word: /i, /a, /s and /p in either case, and the word after /a
// or /s, its operand (which the loop then tests as an option too). Any other word ("-p",
// "--dry-run", "/x", a third word after "/s NAME", "/i junk") makes the command line wrong
// before any option acts, so a guess at an option never runs what the other words ask for.
bool AllWordsKnown(const std::vector<Text<>>& arguments);

enum class ArgumentOutcome { kDone, kConfigScreen };

// The argument loop: /a and /s set WalkMode, DriveText and SingleArchiveName, /p Preview; /i
// stops the loop at once, since the configuration screen never returns to look at later words.
// Like every word, the one after /s is tested too: "/s /p" names the archive /p and previews it.
ArgumentOutcome ApplyArguments(RunState& run, const std::vector<Text<>>& arguments);

// Whether the words ask for a preview the loop would reach, all of them known: the host then
// writes lines from the start instead of drawing the screen.
bool AsksForPreview(const std::vector<Text<>>& arguments);

// An option that stands alone on the command line and needs no run: --help, -h or /?, and
// --version.
enum class LoneOption { kNone, kHelp, kVersion };
LoneOption LoneOptionOf(const std::vector<Text<>>& arguments);

// True when the options make no runnable combination: neither /s with a name nor /a, or both.
bool NeedsUsage(const RunState& run);

}  // namespace dkl
