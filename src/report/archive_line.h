// The lines a walk off the screen writes on standard output (plain_lines_report.h). An archive's,
// as it finishes: its DOS path, its host path, its size before and after, and why it was not
// cleaned or not processed when it was not. Fields are separated by tabs, so a script can map
// every DOS name the log holds back to the host file (cut -f1,2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dkl {

struct ArchiveOutcome {
  std::string dos_path;           // as the log names it: D:\GAMES\X.ZIP
  std::optional<int64_t> before;  // nothing when it was not processed
  std::optional<int64_t> after;
  std::string reason;  // e.g. "not processed: access denied"; empty when nothing went wrong
};

// "not cleaned: REASONS" for an archive line, nothing when there are no reasons. In a preview,
// one this user may not write (`unwritable`, its cause) is "not cleaned here: CAUSE; REASONS".
std::string NotCleanedReason(std::string_view reasons, std::string_view unwritable = {});

// DOS path, host path (printable_text.h; "-" when it cannot be found), size before and after
// in bytes ("-" when not measured), and the reason when there is one; in UTF-8.
std::string ArchiveLine(const ArchiveOutcome& outcome, const std::optional<std::string>& host_path);

// What a walk left out (left_out.h): its DOS path (code page 437), its host path ("-" when not
// known), two empty size fields and the reason; in UTF-8.
std::string LeftOutLine(std::string_view dos_path, const std::optional<std::string>& host_path,
                        std::string_view reason);

}  // namespace dkl
