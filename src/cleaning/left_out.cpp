/*
 * Adds one to the count that the kind selects before passing the item on, so the count already
 * includes it when the report is told.
 */
#include "cleaning/left_out.h"

#include <cstdint>

#include "cleaning/walk_report.h"
#include "state/run_context.h"

namespace dkl {

void NameLeftOut(RunContext& p, WalkReport& report, LeftOutKind kind, std::string_view dos_path,
                 const std::optional<std::string>& host_path, std::string_view reason) {
  int64_t& count =
      kind == LeftOutKind::kFolder ? p.shortfall.FoldersLeftOut : p.shortfall.ArchivesLeftOut;
  ++count;
  report.LeftOut({kind, dos_path, host_path, reason});
}

}  // namespace dkl
