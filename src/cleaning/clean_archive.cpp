#include "cleaning/clean_archive.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/archive_jobs.h"
#include "cleaning/archive_record.h"
#include "cleaning/command_failure.h"
#include "cleaning/list_choice.h"
#include "cleaning/walk_report.h"
#include "platform/byte_file.h"
#include "platform/edit_record_form.h"
#include "state/run_context.h"

namespace dkl {

namespace {

// Byte counts wrap as 64-bit counters do, never as undefined overflow.
int64_t Add64(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

struct Measured {
  int64_t size = 0;
  uint16_t open_error = dos_error::kNone;
};

// The archive's length in bytes, taken through a read-and-write open (a preview of what this
// user may not write reads it). The failed open itself is only handed back; the size and close of
// the file that is not open leave "file not open" (103) pending, which ends the program at the
// next console write or status field unless the caller takes it. An archive that does not open
// counts as 0.
Measured MeasureArchive(RunContext& p, const Text<>& name,
                        FileAccess access = FileAccess::kReadWrite) {
  ByteFile archive(p.runtime, name.str());
  archive.Reset(access);
  const uint16_t open_error = p.runtime.TakeIoResult();
  const uint64_t size = archive.Size();
  archive.Close();
  return {static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX)), open_error};
}

// Whether `name` is a folder: a folder named like an archive does not open as a file.
bool IsFolder(RunContext& p, const Text<>& name) {
  SearchRecord entry;
  constexpr uint8_t kMask = attribute::kDirectory | attribute::kHidden | attribute::kSystem;
  return p.machine.files().FindFirst(name.str(), kMask, entry) == dos_error::kNone &&
         (entry.attributes & attribute::kDirectory) != 0;
}

// Why an archive could not be opened, in a few words for the log.
std::string OpenFailureText(RunContext& p, const Text<>& name, uint16_t error) {
  if (error == dos_error::kAccessDenied && IsFolder(p, name)) return "is a folder";
  return DosErrorWords(error);
}

// Why an archive this user may not write could not be opened: one that carries the read-only
// attribute says so, rather than the access denied that DOS gives for it, or that its write
// bits are others' on a host; one on a write-protected disk says that.
std::optional<std::string> UnwritableReason(RunContext& p, const Text<>& name, uint16_t error) {
  if (error == dos_error::kWriteProtected) return DosErrorWords(error);
  SearchRecord entry;
  if (error == dos_error::kAccessDenied &&
      p.machine.files().FindFirst(name.str(), attribute::kAll, entry) == dos_error::kNone &&
      (entry.attributes & (attribute::kReadOnly | attribute::kDirectory)) == attribute::kReadOnly) {
    return p.machine.files().WhyNotWritable(name.str()).value_or("read-only");
  }
  return std::nullopt;
}

// In a preview, whether an archive this user may not write can still be read, its size then
// taken: what a writer's clean would do is previewed on a copy.
std::optional<int64_t> SizeReadInPreview(RunContext& p, const Text<>& name) {
  if (!p.run.Preview) return std::nullopt;
  const uint16_t pending = p.runtime.TakeIoResult();
  const Measured readable = MeasureArchive(p, name, FileAccess::kRead);
  if (p.runtime.TakeIoResult() != dos_error::kNone || readable.open_error != dos_error::kNone) {
    // Not processed after all, the failure of its first open still pending.
    p.runtime.SetIoResult(pending);
    return std::nullopt;
  }
  return readable.size;
}

// The archive's line in the log: the drive, the directory and the name, never cut (a cut line
// would name another file). The root's path adds nothing: its archives are logged as D:\NAME.ZIP.
std::string LogLine(const RunContext& p, const Text<>& directory, const Text<>& name) {
  const std::string_view folder = directory == "\\" ? std::string_view() : directory.view();
  std::string line(p.run.DriveText.view());
  line += folder;
  line += '\\';
  line += name.view();
  return line;
}

// A text that stands in a command as one word: no blank or control character, nothing the
// interpreter reads as a redirection, and none of the characters DOS separates words by.
bool CommandLineCanCarry(const Text<>& text) {
  constexpr std::string_view kSpecial = "<>|\"+=;,[]";
  return std::none_of(text.view().begin(), text.view().end(), [&](char c) {
    return static_cast<uint8_t>(c) <= ' ' || kSpecial.find(c) != std::string_view::npos;
  });
}

bool IsAscii(const Text<>& text) {
  return std::all_of(text.view().begin(), text.view().end(),
                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// The name the commands carry for the archive `name` names. One typed by its host name that a
// command cannot carry word for word ("Star Quest v1.7.zip", "a;b.zip", non-ASCII) goes by its
// DOS name, as a walk's names do: the bare DOS name for a bare name, else the full DOS path.
Text<> CommandName(RunContext& p, const Text<>& name, bool typed) {
  if (!typed || (CommandLineCanCarry(name) && IsAscii(name))) return name;
  const DosResult<Bytes> true_name = p.machine.files().TrueName(name.str());
  if (!true_name.ok()) return name;
  const bool bare = name.view().find_first_of("\\/:") == std::string_view::npos;
  const std::size_t last = true_name.value.find_last_of('\\');
  return Text<>(bare && last != Bytes::npos ? true_name.value.substr(last + 1) : true_name.value);
}

// One command through the command interpreter, standard output discarded: its outcome when it
// is decided without running it, else the command tail to run it on. The machine holds the
// interpreter's path to what its load-and-execute takes (79 characters of a DOS path). A
// command line longer than a command tail holds is not run: cut, it could name another archive
// or list file, or send the output to a file of its own. An empty COMSPEC means no interpreter:
// nothing is run, and nothing is said.
struct PlannedCommand {
  std::optional<CommandRun> outcome;  // decided without running it
  std::optional<JobCommand> run;      // else the program and tail that run it
};

PlannedCommand PlanCommand(RunContext& p, const Text<>& command,
                           std::optional<CommandRun::Kind> refusal) {
  const Bytes comspec = p.machine.invocation().GetEnvironment("COMSPEC").value_or(Bytes());
  if (comspec.empty()) return {};
  if (refusal) return {CommandRun::NotRun(*refusal), std::nullopt};
  const Text<> parameters = "/C " + command + " >nul";
  if (parameters.size() > kCommandTailMax) {
    return {CommandRun::NotRun(CommandRun::Kind::kTooLong), std::nullopt};
  }
  return {std::nullopt, JobCommand{comspec, parameters.str()}};
}

CommandRun RunOutcome(uint16_t start_error, ChildEnd end) {
  if (start_error != dos_error::kNone) return CommandRun::NotStarted(start_error);
  return CommandRun::Ended(end);
}

using Planned = std::array<PlannedCommand, 3>;
using Outcomes = std::array<std::optional<CommandRun>, 3>;

// Runs the planned commands one after the other, as the walk waits.
Outcomes RunCommands(RunContext& p, const Planned& planned) {
  Outcomes outcomes;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    outcomes[i] = planned[i].outcome;
    if (!planned[i].run) continue;
    const uint16_t start_error =
        p.machine.children().Execute(planned[i].run->program, planned[i].run->tail);
    outcomes[i] = RunOutcome(start_error, start_error == dos_error::kNone
                                              ? p.machine.children().ChildReturnCode()
                                              : ChildEnd{});
  }
  return outcomes;
}

// The outcomes of the planned commands that ran as a job, as the job's end tells them.
Outcomes JobOutcomes(const Planned& planned, const JobEnd& end) {
  Outcomes outcomes;
  std::size_t ran = 0;
  for (std::size_t i = 0; i < planned.size(); ++i) {
    outcomes[i] = planned[i].outcome;
    if (!planned[i].run) continue;
    const JobCommandEnd command =
        ran < end.commands.size() ? end.commands[ran] : JobCommandEnd{0, {0, false, true}};
    ++ran;
    outcomes[i] = RunOutcome(command.start_error, command.end);
  }
  return outcomes;
}

// "PkZip" of "PkZip ".
std::string_view ToolName(const Text<>& command) {
  std::string_view tool = command.view();
  while (!tool.empty() && tool.back() == ' ') tool.remove_suffix(1);
  return tool;
}

// The reasons of the commands that failed, each once, in the order they came.
std::string JoinReasons(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& reason : reasons) {
    if (!text.empty()) text += "; ";
    text += reason;
  }
  return text;
}

using Tools = std::array<std::string_view, 3>;

// An archive that does not open (read-only, a directory, gone) is not processed; its failure
// stays pending for the report to take or to end the run on. A preview still shows what a clean
// of it by a user who may write it would do: then true, with the archive and its size before
// for that clean.
bool GoesOnAfterFailedOpen(RunContext& p, CleanReport& report, ReportedArchive& archive,
                           Measured& before) {
  const std::optional<std::string> unwritable =
      UnwritableReason(p, archive.name, before.open_error);
  const std::optional<int64_t> readable =
      unwritable ? SizeReadInPreview(p, archive.name) : std::nullopt;
  if (!readable) {
    ++p.shortfall.NotCleaned;
    report.ArchiveNotProcessed(
        archive, unwritable.value_or(OpenFailureText(p, archive.name, before.open_error)));
    return false;
  }
  archive.unwritable = *unwritable;
  archive.unopened = true;
  before = Measured{*readable, dos_error::kNone};
  return true;
}

// Counted as one more archive of the run, its size before added: its commands come next. One
// the real run does not open is not counted.
void TellStarted(RunContext& p, CleanReport& report, const ReportedArchive& archive,
                 int64_t before) {
  if (archive.unopened) return;
  p.totals.BytesBefore = Add64(p.totals.BytesBefore, before);
  report.MeasuredBefore(archive, before);
  p.totals.ArchiveCount = Add64(p.totals.ArchiveCount, 1);
  report.ArchiveStarted(archive);
}

// A preview's archive this user may not write: the totals stay the real run's, which leaves it as
// it is (or does not open it), and what a writer's clean would save is counted apart.
void TellUnwritable(RunContext& p, CleanReport& report, const ReportedArchive& archive,
                    int64_t before, const std::string& failed,
                    const std::optional<std::vector<std::string>>& record) {
  ++p.shortfall.NotCleaned;
  ++p.shortfall.NotWritable;
  // What the commands that would succeed leave, as on a writer's real run.
  const std::optional<int64_t> after = RecordedSize(record);
  if (after) {
    p.shortfall.NotWritableSaving = Add64(p.shortfall.NotWritableSaving, before - *after);
  }
  if (archive.unopened) {
    report.ArchiveNotProcessed(archive, failed);
  } else {
    p.totals.BytesAfter = Add64(p.totals.BytesAfter, before);
    report.ArchiveDone(archive, before, before, true, failed);
  }
  report.ArchiveRecorded(archive, RecordLines(record));
}

// The commands have ended: what failed is told, then the archive is measured again.
void TellEnded(RunContext& p, CleanReport& report, ReportedArchive archive, int64_t before,
               const Tools& tools, const Outcomes& outcomes,
               const std::optional<std::vector<std::string>>& record,
               const std::function<Measured()>& measure_after) {
  std::vector<std::string> reasons;
  // The bundled tools' reasons, one for each of their refusals, in the order they ran.
  const std::vector<std::string> told = RecordedRefusals(record);
  // Not the archive's fault, and what the rest of the preview would say could not be trusted.
  if (p.run.Preview &&
      std::find(told.begin(), told.end(), refusal_reason::kPreviewFolderFull) != told.end()) {
    report.PreviewFolderFull(archive, before);
  }
  std::size_t next_told = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (!outcomes[i]) continue;
    std::optional<std::string_view> own;
    if (EndedAsToolRefusal(*outcomes[i]) && next_told < told.size()) own = told[next_told++];
    const auto reason = FailureReason(static_cast<CleanCommand>(i), tools[i], *outcomes[i], own);
    if (reason && std::find(reasons.begin(), reasons.end(), *reason) == reasons.end()) {
      reasons.push_back(*reason);
    }
  }
  const std::string failed = JoinReasons(reasons);
  if (p.run.Preview && archive.unwritable.empty()) {
    archive.unwritable = RecordedUnwritable(record).value_or("");
  }
  if (!archive.unwritable.empty())
    return TellUnwritable(p, report, archive, before, failed, record);
  if (!reasons.empty()) {
    ++p.shortfall.NotCleaned;
    report.ArchiveNotCleaned(archive, failed);
  }

  // Gone or renamed by its commands, it counts as 0 bytes after. A preview leaves it as it was:
  // its size after is the one its working copy was left with.
  Measured after = measure_after();
  if (p.run.Preview) after.size = RecordedSize(record).value_or(after.size);
  p.totals.BytesAfter = Add64(p.totals.BytesAfter, after.size);
  report.ArchiveDone(archive, before, after.size, after.open_error == dos_error::kNone, failed);
  report.ArchiveRecorded(archive, RecordLines(record));
}

}  // namespace

void CleanArchive(RunContext& p, CleanReport& report, const Text<>& directory, Text<> name,
                  ArchiveNameFrom from) {
  const OperationScope scope(p.runtime, "CleanArchive");
  RunState& run = p.run;

  if (!name.contains('.')) name += ".ZIP";
  // Another name of a file whose commands are under way waits for them.
  if (ArchiveJobs* jobs = report.Jobs()) jobs->WaitForPlace(name);
  ReportedArchive archive{name, LogLine(p, directory, name)};
  Measured before = MeasureArchive(p, name);
  if (before.open_error != dos_error::kNone && !GoesOnAfterFailedOpen(p, report, archive, before)) {
    return;
  }
  const Text<> carried = CommandName(p, name, from == ArchiveNameFrom::kCommandLine);
  const ChosenLists lists = ChooseLists(p, report);
  const std::array<Text<>, 3> commands = {
      run.ArchiverCommand + carried + " -d @" + lists.list,
      run.ArchiverCommand + carried + " -z<" + lists.comment,
      run.CompanionCommand + carried,
  };
  // A name or path that a command line cannot carry as one word would change what the commands
  // do ("A<B.ZIP" feeds B.ZIP to the archiver and cleans A.ZIP): those commands are not run. A
  // list or comment file that is not there runs none of them: the others alone would leave the
  // archive half-cleaned.
  using Kind = CommandRun::Kind;
  const std::optional<Kind> all_refused =
      !CommandLineCanCarry(carried) ? std::optional(Kind::kNameUnsafe)
      : lists.list_missing          ? std::optional(Kind::kListMissing)
      : lists.comment_missing       ? std::optional(Kind::kCommentMissing)
                                    : std::nullopt;
  const std::array<std::optional<Kind>, 3> refusal = {
      all_refused                        ? all_refused
      : !CommandLineCanCarry(lists.list) ? std::optional(Kind::kListUnsafe)
                                         : std::nullopt,
      all_refused                           ? all_refused
      : !CommandLineCanCarry(lists.comment) ? std::optional(Kind::kCommentUnsafe)
                                            : std::nullopt,
      all_refused,
  };
  const Tools tools = {ToolName(run.ArchiverCommand), ToolName(run.ArchiverCommand),
                       ToolName(run.CompanionCommand)};

  Planned planned;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    planned[i] = PlanCommand(p, commands[i], refusal[i]);
  }

  if (ArchiveJobs* jobs = report.Jobs()) {
    // Its commands run beside the walk; measured again as soon as they end, it is told in its
    // place, the totals as they were then.
    std::vector<JobCommand> batch;
    for (const PlannedCommand& command : planned) {
      if (command.run) batch.push_back(*command.run);
    }
    report.ArchiveUnderWay(archive, before.size);
    auto after = std::make_shared<Measured>(Measured{0, dos_error::kPathNotFound});
    auto failure = std::make_shared<uint16_t>(dos_error::kNone);
    jobs->Start(
        name, std::move(batch),
        [&p, name, after, failure] {
          *after = MeasureArchive(p, name);
          // Pending for the form to take when the archive is told.
          *failure = p.runtime.TakeIoResult();
        },
        [&p, &report, archive, before, planned, tools, after, failure](const JobEnd& end) {
          TellStarted(p, report, archive, before.size);
          TellEnded(p, report, archive, before.size, tools, JobOutcomes(planned, end),
                    KnownRecord(p, end.record), [&] {
                      p.runtime.SetIoResult(*failure);
                      return *after;
                    });
        });
    return;
  }

  TellStarted(p, report, archive, before.size);
  // The children run under the system's own handlers for errors, Ctrl-Break and Ctrl-C.
  p.runtime.SwapVectors();
  const Outcomes outcomes = RunCommands(p, planned);
  p.runtime.SwapVectors();
  TellEnded(p, report, archive, before.size, tools, outcomes,
            KnownRecord(p, p.machine.children().TakeRecord()),
            [&] { return MeasureArchive(p, name); });
}

}  // namespace dkl
