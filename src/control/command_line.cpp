#include "control/command_line.h"

#include "platform/dos_names.h"

namespace dkl {

std::vector<Text<>> SplitArguments(std::string_view tail) {
  std::vector<Text<>> words;
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && static_cast<uint8_t>(tail[i]) <= ' ') ++i;
    const std::size_t start = i;
    while (i < tail.size() && static_cast<uint8_t>(tail[i]) > ' ') ++i;
    if (i > start) words.emplace_back(tail.substr(start, i - start));
  }
  return words;
}

ArgumentOutcome ApplyArguments(RunState& run, const std::vector<Text<>>& arguments) {
  // A word past the last one reads as empty text.
  auto argument = [&](std::size_t i) { return i < arguments.size() ? arguments[i] : Text<>(); };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Text<>& word = arguments[i];
    if (word == "/i" || word == "/I") return ArgumentOutcome::kConfigScreen;
    if (word == "/a" || word == "/A") {
      run.WalkMode = true;
      const Text<> drive = argument(i + 1);
      Text<> drive_text;
      if (!drive.empty()) {
        drive_text += DosUpper(static_cast<char>(drive[0]));
      }
      drive_text += ':';
      run.DriveText = drive_text;
    }
    if (word == "/s" || word == "/S") run.SingleArchiveName = argument(i + 1);
    if (word == "/p" || word == "/P") run.Preview = true;
  }
  return ArgumentOutcome::kDone;
}

bool AsksForPreview(const std::vector<Text<>>& arguments) {
  RunState run;
  return ApplyArguments(run, arguments) == ArgumentOutcome::kDone && run.Preview;
}

LoneOption LoneOptionOf(const std::vector<Text<>>& arguments) {
  if (arguments.size() != 1) return LoneOption::kNone;
  const Text<>& word = arguments[0];
  if (word == "--help" || word == "-h" || word == "/?") return LoneOption::kHelp;
  if (word == "--version") return LoneOption::kVersion;
  return LoneOption::kNone;
}

bool NeedsUsage(const RunState& run) {
  return run.WalkMode == !run.SingleArchiveName.empty();
}

}  // namespace dkl
