// What cleaning one archive will do, decided before anything runs: the archive measured, and
// its three commands, each to run or refused with its reason. A plan is a value: the clean runs
// it (clean_archive.h) one command after the other, or the walk hands its commands to a job.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/command_failure.h"
#include "cleaning/list_choice.h"
#include "cleaning/walk_report.h"
#include "platform/children.h"
#include "platform/text.h"

namespace dkl {

struct RunContext;

// Where the archive's name comes from: a name typed on the command line may be a host name that
// a command cannot carry, and goes by its DOS name; a search gives DOS names.
enum class ArchiveNameFrom { kCommandLine, kSearch };

// An archive measured: its length in bytes (0 when it did not open), the DOS error of its open,
// and the runtime error measuring a file that is not open gives (103), none when it opened.
struct Measured {
  int64_t size = 0;
  uint16_t open_error = 0;
  uint16_t failure = 0;
};

// Measures the archive `name` (relative to the current directory) through a read-and-write
// open (a preview of what this user may not write reads it), leaving nothing pending.
Measured MeasureArchive(RunContext& p, const Text<>& name,
                        FileAccess access = FileAccess::kReadWrite);

// One command: its outcome when it is decided without running it, else the program and tail
// that run it.
struct PlannedCommand {
  std::optional<CommandRun> outcome;
  std::optional<JobCommand> run;
};

struct ArchivePlan {
  Text<> name;  // as it is opened, relative to the current directory
  ReportedArchive archive;
  Measured before;
  std::string not_processed;                // why, when it did not open: then nothing is planned
  std::vector<PassedOverList> passed_over;  // the folder's own files that may not decide
  std::array<PlannedCommand, 3> commands;
  std::array<std::string_view, 3> tools;  // the program each command names ("PkZip")

  bool opened() const { return before.open_error == 0; }
};

// The plan for the archive `name` (".ZIP" added when it holds no dot) in `directory` ("\" for
// the root, empty for one archive alone), in the current directory.
ArchivePlan PlanArchive(RunContext& p, const Text<>& directory, Text<> name, ArchiveNameFrom from);

// The commands of the plan that run, in their order, as one job.
std::vector<JobCommand> JobCommands(const ArchivePlan& plan);

}  // namespace dkl
