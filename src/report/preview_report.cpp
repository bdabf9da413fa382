/*
 * Tells the preview of one archive on standard output: first the archive's line and its record
 * lines, then the three byte lines and the closing line. ArchiveDone stores the two sizes that
 * Ended prints, so Ended has to be called after it.
 */
#include "report/preview_report.h"

#include "platform/cp437.h"
#include "program/program.h"
#include "report/archive_line.h"
#include "report/closing_line.h"
#include "report/single_archive_report.h"
#include "screen/number_text.h"

namespace dkl {

namespace {

// One of the real /s run's three lines, as its console shows it.
std::string BytesLine(std::string_view label, int64_t value) {
  // The label and number are joined as code page 437 text and converted once, since the output
  // stream is given UTF-8.
  return Cp437ToUtf8((label + GroupDigits(NumberToText(value)) + " Bytes.").view());
}

}  // namespace

void PreviewSingleReport::ArchiveNotProcessed(const ReportedArchive& archive,
                                              std::string_view reason, uint16_t failure) {
  TellNotProcessedAlone(p_, archive, reason, failure);
}

void PreviewSingleReport::ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                                      uint16_t after_failure, std::string_view reasons) {
  // The real run's After line would end it here.
  if (after_failure != 0) p_.runtime.Raise(after_failure);
  // When the full DOS path cannot be resolved, the name as given stands in for it, both in the
  // line and in the host path lookup.
  const DosResult<Bytes> full = p_.machine.files().TrueName(archive.name.str());
  const Bytes dos_path = full.ok() ? full.value : archive.name.str();
  p_.machine.streams().WriteOutputLine(
      ArchiveLine({dos_path, before, after, NotCleanedReason(reasons)},
                  p_.machine.files().HostPathOf(dos_path)));
  before_ = before;
  after_ = after;
}

void PreviewSingleReport::ArchiveRecorded(const ReportedArchive&,
                                          const std::vector<std::string>& lines) {
  for (const std::string& line : lines) p_.machine.streams().WriteOutputLine(line);
}

void PreviewSingleReport::Ended() {
  // ArchiveDone sets both sizes together, so without them no archive was finished and even the
  // closing line is left out.
  if (!before_ || !after_) return;
  Streams& streams = p_.machine.streams();
  streams.WriteOutputLine(BytesLine("Before DKL - > ", *before_));
  streams.WriteOutputLine(BytesLine("After DKL  - > ", *after_));
  // Taken from the run's totals, not from the two sizes above.
  streams.WriteOutputLine(BytesLine(" Saving    - > ", Saving(p_.totals)));
  streams.WriteOutputLine(PreviewClosingLine(p_));
}

}  // namespace dkl
