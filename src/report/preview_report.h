// One archive previewed (/s with /p): the same clean with the same commands, on a private copy
// of the archive, so nothing in the drive changes and no log is written. Told in plain lines on
// standard output, whether or not a screen could be shown: a preview is a report to read. The
// archive's line as a plain walk writes it (archive_line.h), with its full DOS path, then what its
// clean would do (its record lines, archive_record.h), then the three lines the real /s shows, and
// a last line saying that it was a preview (closing_line.h). A walk previewed is told by the
// plain form (plain_lines_report.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleaning/walk_report.h"

namespace dkl {

struct Program;

class PreviewSingleReport final : public CleanReport {
 public:
  explicit PreviewSingleReport(Program& p) : p_(p) {}

  // Says why on standard error and ends the run (103), as the real /s does.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason,
                           uint16_t failure) override;
  void MeasuredBefore(const ReportedArchive&, int64_t) override {}
  void ArchiveStarted(const ReportedArchive&) override {}
  // Said in its line, when it is done.
  void ArchiveNotCleaned(const ReportedArchive&, std::string_view) override {}
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                   uint16_t after_failure, std::string_view reasons) override;
  void ArchiveRecorded(const ReportedArchive& archive,
                       const std::vector<std::string>& lines) override;
  // The three lines and the closing line, once the archive is done.
  void Ended();

 private:
  Program& p_;
  std::optional<int64_t> before_, after_;
};

}  // namespace dkl
