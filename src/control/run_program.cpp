#include "control/run_program.h"

#include <memory>
#include <optional>

#include "cleaning/clean_archive.h"
#include "cleaning/drive_walk.h"
#include "cleaning/list_choice.h"
#include "config/config_record.h"
#include "config/config_screen.h"
#include "config/list_sources.h"
#include "control/command_line.h"
#include "control/interpreter_check.h"
#include "control/list_files.h"
#include "control/preview_start.h"
#include "control/usage_screen.h"
#include "platform/current_directory.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "report/final_report.h"
#include "report/plain_lines_report.h"
#include "report/single_archive_report.h"
#include "report/status_screen_report.h"
#include "screen/colour_table.h"
#include "screen/furniture.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr const char* kVersionText = "3.1";
// At most 50 characters: it also stands in the title box.
constexpr const char* kNoticeText = "Written by the DEKLUTR team - free to distribute";

void ResetRunState(Program& p) {
  RunState& run = p.run;
  run.VersionText = kVersionText;
  run.ArchiverCommand = "PkZip ";
  run.CompanionCommand = "Nobadge ";
  run.NoticeText = kNoticeText;
  run.WalkMode = false;
  run.SingleArchiveName = Text<>();
  run.ListPath = Text<>();
  run.ConfigDirectory = Text<>();
  p.totals = RunTotals{};
}

// The words of the command line: as the host split them (a word may hold blanks: a host name
// typed in quotes), or else the command tail split at blanks.
std::vector<Text<>> CommandLineWords(Program& p) {
  const std::optional<std::vector<Bytes>> words = p.machine.invocation().ArgumentWords();
  if (!words) return SplitArguments(p.machine.invocation().CommandTail());
  std::vector<Text<>> arguments;
  for (const Bytes& word : *words) {
    if (!word.empty()) arguments.emplace_back(word);
  }
  return arguments;
}

// The walk's report: the status screen where the machine shows its screen, else plain lines.
std::unique_ptr<WalkReport> ChooseWalkReport(Program& p, bool screen_shown) {
  if (p.run.Preview) return std::make_unique<PlainLinesReport>(p, PlainLines::kPreview);
  if (screen_shown) return std::make_unique<StatusScreenReport>(p);
  return std::make_unique<PlainLinesReport>(p);
}

void Run(Program& p, std::unique_ptr<WalkReport>& walk_report) {
  const OperationScope scope(p.runtime, "DEKLUTR");
  StartConsole(p);
  ChooseColourTable(p);
  SetDisplayMode(p, p.console.DisplayMode);
  // Whether the screen is shown is the console plan the machine made; asked once, it chooses
  // the report's form.
  const bool screen_shown = p.machine.streams().ScreenShown();
  ResetRunState(p);
  ReadConfigRecord(p);
  ChooseListSource(p);
  const std::vector<Text<>> arguments = CommandLineWords(p);
  // The help and the version need no drive: they answer whatever the environment holds.
  switch (LoneOptionOf(arguments)) {
    case LoneOption::kHelp:
      HelpScreen(p);
    case LoneOption::kVersion:
      VersionLine(p);
    case LoneOption::kNone:
      break;
  }
  const DosResult<Bytes> start = FullCurrentDirectory(p.machine.files());
  if (!start.ok()) p.runtime.Raise(start.error);
  p.run.StartDirectory = start.value;

  if (arguments.empty()) UsageScreen(p, kDoneExitCode);
  if (!AllWordsKnown(arguments)) UsageScreen(p, kWrongCommandLineExitCode);
  if (ApplyArguments(p.run, arguments) == ArgumentOutcome::kConfigScreen) {
    RefuseUnstorableConfig(p);
    RunConfigScreen(p);
  }
  if (NeedsUsage(p.run)) UsageScreen(p, kWrongCommandLineExitCode);
  CheckOwnTools(p);

  if (p.run.WalkMode) {
    walk_report = ChooseWalkReport(p, screen_shown);
    // A preview writes no log.
    p.run.Preview ? EnterWalkedDrive(p) : PrepareLog(p);
    walk_report->WalkPrepared();
  } else if (p.run.Preview) {
    HoldPreviewedArchiveDrive(p);
  }
  CheckListFiles(p);
  RememberCheckedLists(p);
  CheckInterpreter(p);
  SelectColour(p, ColourIndex::kNormal);
  std::optional<PreviewScope> preview;
  if (p.run.Preview) preview.emplace(p);
  if (!p.run.SingleArchiveName.empty()) {
    SingleArchiveReport report(p, p.run.Preview ? SingleArchive::kPreview : SingleArchive::kClean);
    CleanArchive(p, report, Text<>(), p.run.SingleArchiveName, ArchiveNameFrom::kCommandLine);
    // Ctrl-C or a signal during its commands ends the run here, once they are done.
    KeyAvailable(p);
    report.Ended();
  } else {
    WalkDrive(p, *walk_report);
  }
  ReturnToStartDirectory(p.runtime, p.run.StartDirectory.str());
}

}  // namespace

int RunProgram(Machine& machine) {
  Program p(machine);
  std::unique_ptr<WalkReport> walk_report;  // chosen for a walk; it also tells a walk's end
  try {
    p.runtime.InstallVectors();
    Run(p, walk_report);
    // The run's end comes back here rather than thrown: in a static program the first throw
    // sorts the unwind tables of the whole program, which costs a re-clean about a third of its
    // time.
    return p.shortfall.NotCleaned > 0 ? kNotAllCleanedExitCode : kDoneExitCode;
  } catch (const ProgramEnd& end) {
    // Ctrl-C or a signal in the middle of a walk: the log and the lines say it ended there.
    if (end.code == kCtrlCExitCode && walk_report) walk_report->WalkEndedBySignal();
    return end.code;
  } catch (const RuntimeError& error) {
    // The line goes where the console stands; screen, cursor and directory stay as they are.
    p.runtime.TakeIoResult();
    WriteLine(p, RuntimeErrorLine(error));
    return error.number;
  }
}

}  // namespace dkl
