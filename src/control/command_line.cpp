/*
 * Splits the command tail into words, checks them and turns them into settings in RunState.
 * AllWordsKnown has to pass before ApplyArguments runs, because the latter skips an unknown word
 * without a signal. Both classify words through OptionOf, so they agree on what an option is.
 * NeedsUsage then judges the finished settings, not the words.
 */
#include "control/command_line.h"

#include "platform/dos_names.h"

namespace dkl {

namespace {

enum class Option { kNone, kConfigScreen, kWalk, kSingle, kPreview };

// The options the loop tests each word for, by exact comparison.
Option OptionOf(const Text<>& word) {
  if (word == "/i" || word == "/I") return Option::kConfigScreen;
  if (word == "/a" || word == "/A") return Option::kWalk;
  if (word == "/s" || word == "/S") return Option::kSingle;
  if (word == "/p" || word == "/P") return Option::kPreview;
  return Option::kNone;
}

bool TakesOperand(Option option) {
  return option == Option::kWalk || option == Option::kSingle;
}

}  // namespace

std::vector<Text<>> SplitArguments(std::string_view tail) {
  std::vector<Text<>> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && static_cast<uint8_t>(tail[i]) <= ' ') ++i;
    const std::size_t start = i;
    while (i < tail.size() && static_cast<uint8_t>(tail[i]) > ' ') ++i;
    // Blanks at the end of the tail leave nothing collected, and no empty word is added for them.
    if (i > start) words.emplace_back(tail.substr(start, i - start));
  }
  return words;
}

bool AllWordsKnown(const std::vector<Text<>>& arguments) {
  // True only right after /a or /s: in "/s A.ZIP B.ZIP" the first name passes and clears it, so
  // the second fails.
  bool operand = false;
  for (const Text<>& word : arguments) {
    const Option option = OptionOf(word);
    if (option == Option::kNone && !operand) return false;
    // An operand is tested as an option too, so "/s /a d:" gives /a its drive.
    operand = TakesOperand(option);
  }
  return true;
}

ArgumentOutcome ApplyArguments(RunState& run, const std::vector<Text<>>& arguments) {
  // A word past the last one reads as empty text.
  auto argument = [&](std::size_t i) { return i < arguments.size() ? arguments[i] : Text<>(); };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    switch (OptionOf(arguments[i])) {
      case Option::kConfigScreen:
        return ArgumentOutcome::kConfigScreen;
      case Option::kWalk: {
        run.WalkMode = true;
        // Only the first character counts: "d:\games" gives "D:". When /a is the last word the
        // text is a lone colon.
        const Text<> drive = argument(i + 1);
        Text<> drive_text;
        if (!drive.empty()) {
          drive_text += DosUpper(static_cast<char>(drive[0]));
        }
        drive_text += ':';
        run.DriveText = drive_text;
        break;
      }
      case Option::kSingle:
        // With no word after /s the name is empty, which NeedsUsage takes as no /s at all.
        run.SingleArchiveName = argument(i + 1);
        break;
      case Option::kPreview:
        run.Preview = true;
        break;
      case Option::kNone:
        break;
    }
  }
  return ArgumentOutcome::kDone;
}

bool AsksForPreview(const std::vector<Text<>>& arguments) {
  if (!AllWordsKnown(arguments)) return false;
  // A scratch state takes the settings, so asking changes nothing in the real run. An /i anywhere
  // makes the answer false, even after /p.
  RunState run;
  return ApplyArguments(run, arguments) == ArgumentOutcome::kDone && run.Preview;
}

LoneOption LoneOptionOf(const std::vector<Text<>>& arguments) {
  // Beside other words these are not recognised, and AllWordsKnown then rejects "--help /p".
  if (arguments.size() != 1) return LoneOption::kNone;
  const Text<>& word = arguments[0];
  if (word == "--help" || word == "-h" || word == "/?") return LoneOption::kHelp;
  if (word == "--version") return LoneOption::kVersion;
  return LoneOption::kNone;
}

bool NeedsUsage(const RunState& run) {
  // Equal flags mean neither or both; /a alone compares true with false and passes.
  return run.WalkMode == !run.SingleArchiveName.empty();
}

}  // namespace dkl
