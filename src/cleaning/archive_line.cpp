/*
 * Turns an archive's outcome, or an archive left out, into one tab-separated line (DOS path, host
 * path, size before, size after, reason), written only while `plain.active` is set.
 */
#include "cleaning/archive_line.h"

#include "platform/cp437.h"
#include "platform/printable_text.h"
#include "screen/program.h"

namespace dkl {

namespace {

std::string SizeField(const std::optional<int64_t>& size) {
  return size ? std::to_string(*size) : std::string("-");
}

}  // namespace

void WriteArchiveLine(Program& p, const ArchiveOutcome& outcome) {
  if (!p.plain.active) return;
  const std::optional<std::string> host = p.machine.files().HostPathOf(outcome.dos_path);
  std::string line = Cp437ToUtf8(outcome.dos_path);
  line += '\t';
  line += host ? PrintableText(*host) : std::string("-");
  line += '\t' + SizeField(outcome.before) + '\t' + SizeField(outcome.after);
  // Without a reason the line ends after its fourth field, with no trailing tab.
  if (!outcome.reason.empty()) line += '\t' + Cp437ToUtf8(outcome.reason);
  p.machine.streams().WriteOutputLine(line);
}

void WriteLeftOutLine(Program& p, std::string_view dos_path,
                      const std::optional<std::string>& host_path, std::string_view reason) {
  if (!p.plain.active) return;
  std::string line = Cp437ToUtf8(dos_path);
  line += '\t';
  line += host_path ? PrintableText(*host_path) : std::string("-");
  // Three tabs leave both size fields empty, not "-", and keep the reason in the fifth field as in
  // WriteArchiveLine.
  line += "\t\t\t" + Cp437ToUtf8(reason);
  p.machine.streams().WriteOutputLine(line);
}

}  // namespace dkl
