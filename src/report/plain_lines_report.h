// A walk whose screen nobody sees (standard output a file or a pipe, or a terminal that cannot
// show it): told in lines on standard output and a progress line where a user watches, not
// drawn. Each archive's line and each left-out item's (archive_line.h) as they finish, with an
// archive's record lines after it (archive_record.h), then the log's three report lines and the
// closing line; no key is waited for.
//
// A preview (/p) is told the same way, whether or not a screen could be shown (it is a report to
// read), with no log and no progress line, and a last line saying it was a preview.
#pragma once

#include <cstdint>

#include "report/walk_form.h"

namespace dkl {

enum class PlainLines { kWalk, kPreview };

class PlainLinesReport final : public WalkForm {
 public:
  explicit PlainLinesReport(Program& p, PlainLines kind = PlainLines::kWalk)
      : WalkForm(p, kind == PlainLines::kWalk) {}

  // Nothing is drawn off the screen.
  void WalkPrepared() override {}
  void WalkStarted() override;
  // Takes the progress line away, writes the report to the log and on standard output, and the
  // closing line after it.
  void WalkEnded() override;
  // Notes the abort in the log, writes the abort line and ends the run with 1.
  [[noreturn]] void WalkAborted() override;
  // The abort block in the log, and the abort line.
  void WalkEndedBySignal() override;
  // Its lines after the archive's own.
  void ArchiveRecorded(const ReportedArchive& archive,
                       const std::vector<std::string>& lines) override;
  // A preview ends there (closing_line.h).
  [[noreturn]] void PreviewFolderFull(const ReportedArchive& archive, int64_t size) override;

 private:
  // The folder and the saving (on the bytes after) are noted, and the progress line (archives
  // so far, bytes saved, the folder) is shown again.
  void ShowField(StatusFieldCode code, const Text<>& value) override;
  void NoteArchive(const ArchiveOutcome& outcome) override;
  void NoteLeftOut(const LeftOutItem& item) override;

  // One line on standard output: the text in code page 437, shown in the host's own text.
  void WriteLine(std::string_view text);
  // Once per walk that has started and not reported: takes the progress line away and writes
  // the log's abort line.
  void WriteAbortLine();
  // The progress line's new text; empty takes it away. None in a preview.
  void ShowProgress(const std::string& line);

  bool walking_ = false;  // the walk has started and not yet reported
  Text<> folder_;         // the folder the progress line names, with its drive
  int64_t saved_ = 0;     // the saving as of the last archive done
};

}  // namespace dkl
