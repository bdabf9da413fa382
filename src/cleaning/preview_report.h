// A preview (/p): the same walk or single clean with the same commands, on private copies of the
// archives, so nothing in the drive changes and no log is written. Always told in plain lines on
// standard output, whether or not a screen could be shown: a preview is a report to read. Each
// archive's line as a plain walk writes it (archive_line.h), then what its clean would do (its
// record lines, archive_record.h), then the totals the real run would give, as the real run
// gives them, and a line saying that it was a preview. An archive this user may not write is
// "not cleaned here" for the cause, followed by what a writer's clean would do; the totals stay
// this user's, and a last line gives what a writer would save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleaning/walk_report.h"

namespace dkl {

struct Program;
struct RunContext;

// The preview's last line, with what the real run would not clean.
std::string PreviewClosingLine(const RunContext& p);

// A walk previewed: its archives' and left-out items' lines, then the report's three lines as a
// plain walk writes them.
class PreviewWalkReport final : public WalkReport {
 public:
  explicit PreviewWalkReport(Program& p) : p_(p) {}

  // The failure of an archive that did not open is taken, and the walk goes on.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason) override;
  void MeasuredBefore(const ReportedArchive&, int64_t) override {}
  void ArchiveStarted(const ReportedArchive&) override {}
  // Said in its line, when it is done.
  void ArchiveNotCleaned(const ReportedArchive&, std::string_view) override {}
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after, bool after_opened,
                   std::string_view reasons) override;
  void ArchiveRecorded(const ReportedArchive& archive,
                       const std::vector<std::string>& lines) override;
  // Says which folder lacked how much room, and ends the run (kPreviewRefusedExitCode).
  [[noreturn]] void PreviewFolderFull(const ReportedArchive& archive, int64_t size) override;
  void WalkPrepared() override {}
  void WalkStarted() override { walking_ = true; }
  void FolderEntered(const Text<>&) override {}
  void LeftOut(const LeftOutItem& item) override;
  // Esc, as in a plain walk.
  bool StopRequested() override;
  void WalkEnded() override;
  // The abort line, and the run ends with 1.
  [[noreturn]] void WalkAborted() override;
  void WalkEndedBySignal() override;

 private:
  void WriteLine(std::string_view cp437);

  Program& p_;
  bool walking_ = false;  // started and not yet reported
};

// One archive previewed (/s with /p): its line, with its full DOS path, and its record, then the
// three lines the real /s shows, and the closing line (Ended).
class PreviewSingleReport final : public CleanReport {
 public:
  explicit PreviewSingleReport(Program& p) : p_(p) {}

  // Says why on standard error and ends the run (103), as the real /s does.
  void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason) override;
  void MeasuredBefore(const ReportedArchive&, int64_t) override {}
  void ArchiveStarted(const ReportedArchive&) override {}
  void ArchiveNotCleaned(const ReportedArchive&, std::string_view) override {}
  void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after, bool after_opened,
                   std::string_view reasons) override;
  void ArchiveRecorded(const ReportedArchive& archive,
                       const std::vector<std::string>& lines) override;
  // As in a walk.
  [[noreturn]] void PreviewFolderFull(const ReportedArchive& archive, int64_t size) override;
  // The three lines and the closing line, once the archive is done.
  void Ended();

 private:
  Program& p_;
  std::optional<int64_t> before_, after_;
  bool told_ = false;  // an archive this user may not write was told without sizes
};

}  // namespace dkl
