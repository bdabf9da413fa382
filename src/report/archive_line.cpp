/*
 * Builds tab-separated UTF-8 lines: DOS paths and reasons are converted from code page 437, host
 * paths go through PrintableText.
 */
#include "report/archive_line.h"

#include "platform/cp437.h"
#include "platform/printable_text.h"

namespace dkl {

namespace {

// A measured size of 0 gives "0", distinct from "-" for none.
std::string SizeField(const std::optional<int64_t>& size) {
  return size ? std::to_string(*size) : std::string("-");
}

}  // namespace

std::string NotCleanedReason(std::string_view reasons, std::string_view unwritable) {
  if (!unwritable.empty()) {
    // With cause "read-only" and reasons "A": "not cleaned here: read-only; A"; without reasons
    // the "; " goes too.
    return "not cleaned here: " + std::string(unwritable) +
           (reasons.empty() ? std::string() : "; " + std::string(reasons));
  }
  return reasons.empty() ? std::string() : "not cleaned: " + std::string(reasons);
}

std::string ArchiveLine(const ArchiveOutcome& outcome,
                        const std::optional<std::string>& host_path) {
  std::string line = Cp437ToUtf8(outcome.dos_path);
  line += '\t';
  line += host_path ? PrintableText(*host_path) : std::string("-");
  line += '\t' + SizeField(outcome.before) + '\t' + SizeField(outcome.after);
  // Without a reason the line stops at four fields, with no trailing tab.
  if (!outcome.reason.empty()) line += '\t' + Cp437ToUtf8(outcome.reason);
  return line;
}

std::string LeftOutLine(std::string_view dos_path, const std::optional<std::string>& host_path,
                        std::string_view reason) {
  std::string line = Cp437ToUtf8(dos_path);
  line += '\t';
  line += host_path ? PrintableText(*host_path) : std::string("-");
  // Three tabs leave both sizes empty and keep the reason fifth, as in ArchiveLine.
  line += "\t\t\t" + Cp437ToUtf8(reason);
  return line;
}

}  // namespace dkl
