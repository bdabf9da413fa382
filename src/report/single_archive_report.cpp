/*
 * Tells the clean of one archive, either as it happens or as a preview. A real run writes its size
 * lines to the console as the calls arrive and its reasons and record lines to standard error. A
 * preview writes the archive's line and record lines to standard output and keeps the sizes until
 * Ended, which prints the three size lines and the closing lines. Ended therefore comes last, and
 * after a real run it prints nothing, because the state it tests is set only in a preview.
 */
#include "report/single_archive_report.h"

#include <optional>
#include <string>

#include "platform/cp437.h"
#include "program/program.h"
#include "report/archive_line.h"
#include "report/closing_line.h"
#include "screen/number_text.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

// One of the three lines: "Before DKL - > 1,234 Bytes.".
Text<> BytesLine(std::string_view label, int64_t value) {
  return label + GroupDigits(NumberToText(value)) + " Bytes.";
}

// All three labels are 15 characters long, so the numbers after them start in the same column.
constexpr std::string_view kBefore = "Before DKL - > ";
constexpr std::string_view kAfter = "After DKL  - > ";
constexpr std::string_view kSaving = " Saving    - > ";

}  // namespace

namespace {

// The archive's line in a preview, with its full DOS path.
void WritePreviewLine(Program& p, const ReportedArchive& archive, std::optional<int64_t> before,
                      std::optional<int64_t> after, std::string_view reasons) {
  // A name that cannot be resolved to a full DOS path is shown as it was given.
  const DosResult<Bytes> full = p.machine.files().TrueName(archive.name.str());
  const Bytes dos_path = full.ok() ? full.value : archive.name.str();
  p.machine.streams().WriteOutputLine(
      ArchiveLine({dos_path, before, after, NotCleanedReason(reasons, archive.unwritable)},
                  p.machine.files().HostPathOf(dos_path)));
}

}  // namespace

void SingleArchiveReport::ArchiveNotProcessed(const ReportedArchive& archive,
                                              std::string_view reason, uint16_t failure) {
  // In a preview, an archive with an unwritable reason does not end the run: its line is written
  // without sizes and control returns to the caller. Any other failure, and every failure in a
  // real run, goes on to the error line and Raise.
  if (preview_ && !archive.unwritable.empty()) {
    WritePreviewLine(p_, archive, std::nullopt, std::nullopt, reason);
    // Lets Ended write its closing lines although no sizes may ever be stored.
    told_unopened_ = true;
    return;
  }
  // Without a host path the message simply leaves out the "looked for" part.
  const std::optional<Bytes> host = p_.machine.files().HostPath(archive.name.str());
  p_.machine.streams().WriteErrorLine("deklutr: " + archive.name.str() +
                                      " - not processed: " + std::string(reason) +
                                      (host ? " (looked for " + *host + ")" : std::string()));
  // Where the Before line would stand.
  p_.runtime.Raise(failure);
}

void SingleArchiveReport::MeasuredBefore(const ReportedArchive&, int64_t size) {
  // A preview drops the size here because ArchiveDone passes it again as `before`.
  if (!preview_) WriteLine(p_, BytesLine(kBefore, size).view());
}

void SingleArchiveReport::ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                                      uint16_t after_failure, std::string_view reasons) {
  // Where the After line would stand.
  if (after_failure != 0) p_.runtime.Raise(after_failure);
  if (preview_) {
    WritePreviewLine(p_, archive, before, after, reasons);
    before_ = before;
    after_ = after;
    return;
  }
  WriteLine(p_, BytesLine(kAfter, after).view());
  // The saving comes from the run's totals, so they must already include this archive when
  // ArchiveDone is called.
  WriteLine(p_, BytesLine(kSaving, Saving(p_.totals)).view());
  if (!reasons.empty()) {
    p_.machine.streams().WriteErrorLine("deklutr: " + archive.name.str() +
                                        " - not cleaned: " + std::string(reasons));
  }
}

void SingleArchiveReport::ArchiveRecorded(const ReportedArchive&,
                                          const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (preview_) {
      p_.machine.streams().WriteOutputLine(line);
    } else {
      p_.machine.streams().WriteErrorText(line);
    }
  }
}

void SingleArchiveReport::PreviewFolderFull(const ReportedArchive&, int64_t size) {
  EndPreviewWithoutRoom(p_, size);
}

void SingleArchiveReport::Ended() {
  // With neither sizes nor an unwritable archive there is nothing to close. An unwritable archive
  // without sizes skips the three lines but still gets the closing ones; with both sizes stored,
  // everything is printed.
  if (!told_unopened_ && (!before_ || !after_)) return;
  Streams& streams = p_.machine.streams();
  // The real run shows no lines for an archive it does not open.
  if (before_ && after_) {
    for (const Text<>& line : {BytesLine(kBefore, *before_), BytesLine(kAfter, *after_),
                               BytesLine(kSaving, Saving(p_.totals))}) {
      streams.WriteOutputLine(Cp437ToUtf8(line.view()));
    }
  }
  streams.WriteOutputLine(PreviewClosingLine(p_));
  if (const auto writer = PreviewWriterLine(p_)) streams.WriteOutputLine(*writer);
}

}  // namespace dkl
