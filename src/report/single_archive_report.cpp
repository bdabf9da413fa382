#include "report/single_archive_report.h"

#include <optional>
#include <string>

#include "program/program.h"
#include "screen/number_text.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

void WriteBytesLine(Screen& s, std::string_view label, int64_t value) {
  WriteLine(s, (label + GroupDigits(NumberToText(value)) + " Bytes.").view());
}

}  // namespace

void TellNotProcessedAlone(Program& p, const ReportedArchive& archive, std::string_view reason,
                           uint16_t failure) {
  const std::optional<Bytes> host = p.machine.files().HostPath(archive.name.str());
  p.machine.streams().WriteErrorLine("deklutr: " + archive.name.str() +
                                     " - not processed: " + std::string(reason) +
                                     (host ? " (looked for " + *host + ")" : std::string()));
  // Where the Before line would stand.
  p.runtime.Raise(failure);
}

void SingleArchiveReport::ArchiveNotProcessed(const ReportedArchive& archive,
                                              std::string_view reason, uint16_t failure) {
  TellNotProcessedAlone(p_, archive, reason, failure);
}

void SingleArchiveReport::MeasuredBefore(const ReportedArchive&, int64_t size) {
  WriteBytesLine(p_, "Before DKL - > ", size);
}

void SingleArchiveReport::ArchiveDone(const ReportedArchive& archive, int64_t, int64_t after,
                                      uint16_t after_failure, std::string_view reasons) {
  // Where the After line would stand.
  if (after_failure != 0) p_.runtime.Raise(after_failure);
  WriteBytesLine(p_, "After DKL  - > ", after);
  WriteBytesLine(p_, " Saving    - > ", Saving(p_.totals));
  if (!reasons.empty()) {
    p_.machine.streams().WriteErrorLine("deklutr: " + archive.name.str() +
                                        " - not cleaned: " + std::string(reasons));
  }
}

void SingleArchiveReport::ArchiveRecorded(const ReportedArchive&,
                                          const std::vector<std::string>& lines) {
  for (const std::string& line : lines) p_.machine.streams().WriteErrorText(line);
}

}  // namespace dkl
