// One archive alone (/s): its size before, after and the saving, three lines on the console; why
// it was not processed or not cleaned on standard error, with the host file looked for.
//
// Previewed (/s with /p), the same clean runs on a private copy of the archive, so nothing in the
// drive changes, and it is told in plain lines on standard output, whether or not a screen could
// be shown (a preview is a report to read): the archive's line as a plain walk writes it
// (archive_line.h) with its full DOS path, what its clean would do (its record lines,
// archive_record.h), then the three lines the real /s shows and a last line saying that it was
// a preview (closing_line.h).
#pragma once

#include <cstdint>
#include <optional>

#include "cleaning/walk_report.h"

namespace dkl {

struct Program;

enum class SingleArchive { kClean, kPreview };

class SingleArchiveReport final : public CleanReport {
 public:
  explicit SingleArchiveReport(Program& p, SingleArchive kind = SingleArchive::kClean)
      : p_(p), preview_(kind == SingleArchive::kPreview) {}

  // Says why on standard error, with the host file looked for; the failure then ends the run
  // (103), as at the console line that would have come next. In a preview, one this user may
  // not write has its line, and what a writer's clean would do follows.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason,
                           uint16_t failure) override;
  // The Before line; in a preview, said when it is done.
  void MeasuredBefore(const ReportedArchive& archive, int64_t size) override;
  // One archive alone shows no count.
  void ArchiveStarted(const ReportedArchive&) override {}
  // Said once it is done.
  void ArchiveNotCleaned(const ReportedArchive&, std::string_view) override {}
  // An archive gone after its commands ends the run with its failure at the After line.
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                   uint16_t after_failure, std::string_view reasons) override;
  // On standard error after its three lines; a preview's on standard output after its line.
  void ArchiveRecorded(const ReportedArchive& archive,
                       const std::vector<std::string>& lines) override;
  // A preview ends there (closing_line.h).
  [[noreturn]] void PreviewFolderFull(const ReportedArchive& archive, int64_t size) override;
  // Once the archive is done: a preview's three lines and closing line.
  void Ended();

 private:
  Program& p_;
  const bool preview_;
  std::optional<int64_t> before_, after_;  // a preview's, for its three lines
  bool told_unopened_ = false;             // a preview's archive this user may not write
};

}  // namespace dkl
