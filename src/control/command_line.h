// The command line: its words, and the options they set.
#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"
#include "state/run_state.h"

namespace dkl {

// The words of a command tail, separated by runs of characters 0 to 32; there is no quoting.
std::vector<Text<>> SplitArguments(std::string_view tail);

enum class ArgumentOutcome { kDone, kConfigScreen };

// The argument loop: /a and /s set WalkMode, DriveText and SingleArchiveName, /p Preview; /i
// stops the loop at once, since the configuration screen never returns to look at later words.
// Like every word, the one after /s is tested too: "/s /p" names the archive /p and previews it.
ArgumentOutcome ApplyArguments(RunState& run, const std::vector<Text<>>& arguments);

// Whether the words ask for a preview the loop would reach: the host then writes lines from
// the start instead of drawing the screen.
bool AsksForPreview(const std::vector<Text<>>& arguments);

// An option that stands alone on the command line and needs no run: --help, -h or /?, and
// --version.
enum class LoneOption { kNone, kHelp, kVersion };
LoneOption LoneOptionOf(const std::vector<Text<>>& arguments);

// True when the options make no runnable combination: neither /s with a name nor /a, or both.
bool NeedsUsage(const RunState& run);

}  // namespace dkl
