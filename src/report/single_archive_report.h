// One archive alone (/s): its size before, after and the saving, three lines on the console; why
// it was not processed or not cleaned on standard error, with the host file looked for.
#pragma once

#include "cleaning/walk_report.h"

namespace dkl {

struct Program;

// What one archive alone (/s, and its preview) says when it does not open: why, on standard
// error, with the host file looked for; then its failure ends the run (103), as at the console
// line that would have come next.
[[noreturn]] void TellNotProcessedAlone(Program& p, const ReportedArchive& archive,
                                        std::string_view reason, uint16_t failure);

class SingleArchiveReport final : public CleanReport {
 public:
  explicit SingleArchiveReport(Program& p) : p_(p) {}

  // Says why on standard error; the failure then ends the run (103), as at the console line
  // that would have come next.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason,
                           uint16_t failure) override;
  void MeasuredBefore(const ReportedArchive& archive, int64_t size) override;
  // One archive alone shows no count.
  void ArchiveStarted(const ReportedArchive&) override {}
  // Said after its three lines.
  void ArchiveNotCleaned(const ReportedArchive&, std::string_view) override {}
  // An archive gone after its commands ends the run with its failure at the After line.
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                   uint16_t after_failure, std::string_view reasons) override;
  // On standard error, after its three lines.
  void ArchiveRecorded(const ReportedArchive& archive,
                       const std::vector<std::string>& lines) override;

 private:
  Program& p_;
};

}  // namespace dkl
