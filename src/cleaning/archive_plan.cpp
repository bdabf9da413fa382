#include "cleaning/archive_plan.h"

#include <algorithm>
#include <cstdint>

#include "cleaning/list_choice.h"
#include "platform/byte_file.h"
#include "state/run_context.h"

namespace dkl {

namespace {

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

// "PkZip" of "PkZip ".
std::string_view ToolName(const Text<>& command) {
  std::string_view tool = command.view();
  while (!tool.empty() && tool.back() == ' ') tool.remove_suffix(1);
  return tool;
}

}  // namespace

Measured MeasureArchive(RunContext& p, const Text<>& name, FileAccess access) {
  ByteFile archive(p.runtime, name.str());
  archive.Reset(access);
  Measured measured;
  measured.open_error = p.runtime.TakeIoResult();
  const uint64_t size = archive.Size();
  archive.Close();
  measured.size = static_cast<int64_t>(std::min<uint64_t>(size, INT64_MAX));
  // A file that opened and could not be measured ends the run here; one that did not open gives
  // "file not open" (103), handed back for the report to end the run on or to pass over.
  if (measured.open_error == dos_error::kNone) p.runtime.CheckIo();
  measured.failure = p.runtime.TakeIoResult();
  return measured;
}

ArchivePlan PlanArchive(RunContext& p, const Text<>& directory, Text<> name, ArchiveNameFrom from) {
  const RunState& run = p.run;
  if (!name.contains('.')) name += ".ZIP";
  ArchivePlan plan;
  plan.name = name;
  plan.archive = {name, LogLine(p, directory, name)};
  plan.before = MeasureArchive(p, name);
  // An archive that does not open (read-only, a directory, gone) is not processed. A preview
  // still shows what a clean of one this user may not write would do, by a user who may.
  if (!plan.opened()) {
    const std::optional<std::string> unwritable = UnwritableReason(p, name, plan.before.open_error);
    plan.not_processed = unwritable.value_or(OpenFailureText(p, name, plan.before.open_error));
    if (!unwritable || !p.run.Preview) return plan;
    const Measured readable = MeasureArchive(p, name, FileAccess::kRead);
    if (readable.open_error != dos_error::kNone) return plan;
    plan.archive.unwritable = *unwritable;
    plan.archive.unopened = true;
    plan.before = readable;
  }
  const Text<> carried = CommandName(p, name, from == ArchiveNameFrom::kCommandLine);
  ChosenLists lists = ChooseLists(p);
  plan.passed_over = std::move(lists.passed_over);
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
  plan.tools = {ToolName(run.ArchiverCommand), ToolName(run.ArchiverCommand),
                ToolName(run.CompanionCommand)};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    plan.commands[i] = PlanCommand(p, commands[i], refusal[i]);
  }
  return plan;
}

std::vector<JobCommand> JobCommands(const ArchivePlan& plan) {
  std::vector<JobCommand> batch;
  for (const PlannedCommand& command : plan.commands) {
    if (command.run) batch.push_back(*command.run);
  }
  return batch;
}

}  // namespace dkl
