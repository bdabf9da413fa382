#include "config/config_screen.h"

#include <string>
#include <string_view>

#include "config/config_directory.h"
#include "config/config_record.h"
#include "config/list_sources.h"
#include "platform/dos_names.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "screen/colour_table.h"
#include "screen/direct_video.h"
#include "screen/furniture.h"
#include "screen/line_input.h"
#include "screen/text_console.h"
#include "state/run_state.h"

namespace dkl {

namespace {

constexpr std::string_view kLabel = "Drive & Directory containing DEKLUTR.LST & DEKLUTR.CMT :";
constexpr std::string_view kChangeQuestion = "Do you wish to change anything : :";
constexpr std::string_view kConfirmQuestion = "Is all data correct Y/N/Q : :";
constexpr uint8_t kFieldColumn = 15;
constexpr uint8_t kFieldRow = 2;
constexpr uint8_t kQuestionRow = 7;

// Places the cursor in the answer cell.
void ShowAnswerCell(Program& p, uint8_t column) {
  WriteAt(p, column, kQuestionRow, " ");
  MoveCursor(p, column, kQuestionRow);
}

// Polls until a key in the answer set comes; every other key is ignored without a signal. The
// answer is not echoed.
char Ask(Program& p, std::string_view answers) {
  char answer = ' ';
  while (answers.find(answer) == std::string_view::npos) {
    if (KeyAvailable(p)) answer = DosUpper(static_cast<char>(GetKey(p)));
  }
  return answer;
}

void ShowLabel(Program& p) {
  SelectColour(p, ColourIndex::kInfoText);
  ClearWindow(p);
  WriteAt(p, 2, 1, kLabel);
}

void ShowDirectoryField(Program& p) {
  SelectColour(p, ColourIndex::kValueText);
  MoveCursor(p, kFieldColumn, kFieldRow);
  WriteText(p, std::string(kConfigDirectoryMax, ' '));
  WriteAt(p, kFieldColumn, kFieldRow, p.run.ConfigDirectory.view());
}

// The list and comment paths run straight on from the directory, so it ends in a backslash
// whenever there is room for one.
void AddTrailingBackslash(Text<kConfigDirectoryMax>& directory) {
  if (directory.empty() || directory.back() != '\\') directory += '\\';
}

// Editing passes until the entry is confirmed (Y) or left (Q); the answer given, and whether
// keys of the last entry were dropped because its field was full.
char EditDirectory(Program& p, bool& entry_cut) {
  for (;;) {
    ShowLabel(p);
    ShowDirectoryField(p);
    MoveCursor(p, kFieldColumn, kFieldRow);
    p.run.ConfigDirectory = InputLine(p, kConfigDirectoryMax, entry_cut);
    SelectColour(p, ColourIndex::kInfoPanel);
    WriteAt(p, 20, kQuestionRow, kConfirmQuestion);
    SelectColour(p, ColourIndex::kValueText);
    ShowAnswerCell(p, 47);
    AddTrailingBackslash(p.run.ConfigDirectory);
    const char answer = Ask(p, "NQY");
    if (answer != 'N') return answer;
  }
}

void DrawClosingBox(Program& p) {
  DrawShadowedPanel(p, {{36, 12, 44, 14}, ColourIndex::kPanel, "", ColourIndex::kPanel});
  WriteAt(p, 2, 1, "Done");
}

}  // namespace

void RunConfigScreen(Program& p) {
  const OperationScope scope(p.runtime, "RunConfigScreen");
  SelectColour(p, ColourIndex::kNormal);
  FillArea(p, 1, 1, 80, 25, p.colours[ColourIndex::kBackdrop]);
  // This panel's shadow reaches a row deeper than the others'.
  constexpr Panel kInformation = {
      {5, 8, 75, 16}, ColourIndex::kInfoPanel, " Current Information ", ColourIndex::kInfoPanel, 1};
  DrawPanelShadow(p, kInformation);
  DrawTitleArea(p, p.run);
  DrawPanel(p, kInformation);
  ReadConfigRecord(p);
  ShowLabel(p);
  SelectColour(p, ColourIndex::kInfoPanel);
  WriteAt(p, 18, kQuestionRow, kChangeQuestion);
  ShowDirectoryField(p);

  ShowAnswerCell(p, 50);
  const char change = Ask(p, "NY");
  bool entry_cut = false;
  const bool store = change == 'Y' && EditDirectory(p, entry_cut) == 'Y';

  // Everything below the title area becomes backdrop; store-time messages appear from row 5.
  FillArea(p, 1, 5, 80, 25, p.colours[ColourIndex::kBackdrop]);
  if (store) {
    p.run.ConfigDirectory = FullConfigDirectory(p, p.run.ConfigDirectory);
    WriteConfigRecord(p);
    WarnOfMissingListFiles(p);
  }
  // The field holds 39 characters and drops what is typed beyond them: a longer folder is
  // stored cut, and the user would not know.
  if (entry_cut) {
    p.machine.streams().WriteErrorLine(
        "deklutr: warning: the folder typed at /i was cut to the 39 characters its field holds "
        "(" +
        std::string(store ? "stored as " : "typed as ") + p.run.ConfigDirectory.str() + ")");
    p.machine.streams().WriteErrorLine(PerUserListsHint());
  }
  DrawClosingBox(p);
  SetWindow(p, 1, 1, 80, 25);
  SelectColour(p, ColourIndex::kPrompt);
  WriteAt(p, 34, 20, "Hit any key");
  GetKey(p);
  FatalExit(p, kDoneExitCode, " Initilization complete.");
}

}  // namespace dkl
