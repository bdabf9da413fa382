/*
 * Turns the events of a previewed walk or single clean into lines on standard output. In a walk,
 * each finished archive gives its line at once, and WalkEnded adds the totals from p_.totals and
 * the closing line. For a single archive, ArchiveDone keeps the two sizes and Ended prints them
 * afterwards, so Ended must come last. A pending open failure is taken in a walk, which goes on,
 * but checked for a single archive.
 */
#include "cleaning/preview_report.h"

#include "cleaning/archive_line.h"
#include "cleaning/final_report.h"
#include "cleaning/single_archive_report.h"
#include "platform/cp437.h"
#include "platform/current_directory.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "screen/number_text.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kEsc = 27;

// No reasons give an empty note, which marks the archive as cleaned; "read-only" would give "not
// cleaned: read-only".
std::string NotCleanedText(std::string_view reasons) {
  return reasons.empty() ? std::string() : "not cleaned: " + std::string(reasons);
}

void WriteRecordLines(Program& p, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) p.machine.streams().WriteOutputLine(line);
}

// One of the real /s run's three lines, as its console shows it.
std::string BytesLine(std::string_view label, int64_t value) {
  // GroupDigits fills its field with trailing blanks, and they are kept here, before " Bytes.".
  return Cp437ToUtf8((label + GroupDigits(NumberToText(value)) + " Bytes.").view());
}

}  // namespace

std::string PreviewClosingLine(const RunContext& p) {
  std::string line = "Preview only: nothing was changed and no log was written";
  const int64_t not_cleaned = p.shortfall.NotCleaned;
  // A count of 0 adds nothing, 1 adds "; 1 archive would not be cleaned" and 3 adds "; 3 archives
  // would not be cleaned".
  if (not_cleaned > 0) {
    line += "; " + std::to_string(not_cleaned) +
            (not_cleaned == 1 ? " archive would not be cleaned" : " archives would not be cleaned");
  }
  return line;
}

// Takes code page 437 only: text that is already UTF-8 would be converted twice, so such lines go
// to the stream directly.
void PreviewWalkReport::WriteLine(std::string_view cp437) {
  p_.machine.streams().WriteOutputLine(Cp437ToUtf8(cp437));
}

void PreviewWalkReport::ArchiveNotProcessed(const ReportedArchive& archive,
                                            std::string_view reason) {
  // Left pending, the failure would surface at the next checked operation, which has nothing to do
  // with this archive.
  p_.runtime.TakeIoResult();
  p_.machine.streams().WriteOutputLine(ArchiveLine(
      {archive.dos_path, std::nullopt, std::nullopt, "not processed: " + std::string(reason)},
      p_.machine.files().HostPathOf(archive.dos_path)));
}

void PreviewWalkReport::ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                                    bool after_opened, std::string_view reasons) {
  // When the archive could not be opened again after its commands, that failure is still pending
  // and is dropped here so the walk can go on.
  if (!after_opened) p_.runtime.TakeIoResult();
  p_.machine.streams().WriteOutputLine(
      ArchiveLine({archive.dos_path, before, after, NotCleanedText(reasons)},
                  p_.machine.files().HostPathOf(archive.dos_path)));
}

void PreviewWalkReport::ArchiveRecorded(const ReportedArchive&,
                                        const std::vector<std::string>& lines) {
  WriteRecordLines(p_, lines);
}

void PreviewWalkReport::LeftOut(const LeftOutItem& item) {
  p_.machine.streams().WriteOutputLine(LeftOutLine(item.dos_path, item.host_path, item.reason));
}

bool PreviewWalkReport::StopRequested() {
  // GetKey is reached only when a key is waiting, so the walk does not stop for input. Each call
  // takes one key and drops any other than Esc: with "x" and then Esc waiting, the first call
  // returns false and the second true.
  return KeyAvailable(p_) && GetKey(p_) == kEsc;
}

void PreviewWalkReport::WalkEnded() {
  // From here on a signal writes no abort line, as the walk counts as reported.
  walking_ = false;
  const ReportLines lines = MakeReportLines(p_.totals);
  WriteLine(lines.count.view());
  WriteLine(("    " + lines.after).view());
  WriteLine(("    " + lines.saving).view());
  p_.machine.streams().WriteOutputLine(PreviewClosingLine(p_));
}

void PreviewWalkReport::WalkAborted() {
  const OperationScope scope(p_.runtime, "AbortRun");
  walking_ = false;
  WriteLine(kAbortLine);
  // The start directory and the full window are restored first, because FatalExit does not return.
  ReturnToStartDirectory(p_.runtime, p_.run.StartDirectory.str());
  SetWindow(p_, 1, 1, 80, 25);
  FatalExit(p_, kUserAbortedExitCode, " User aborted processing.");
}

void PreviewWalkReport::WalkEndedBySignal() {
  // Nothing is written before the walk starts, or after it was reported or aborted.
  if (!walking_) return;
  walking_ = false;
  WriteLine(kAbortLine);
}

void PreviewSingleReport::ArchiveNotProcessed(const ReportedArchive& archive,
                                              std::string_view reason) {
  TellNotProcessedAlone(p_, archive, reason);
}

void PreviewSingleReport::ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                                      bool after_opened, std::string_view reasons) {
  // The real run's After line would end it here, with the failure still pending.
  if (!after_opened) p_.runtime.CheckIo();
  const DosResult<Bytes> full = p_.machine.files().TrueName(archive.name.str());
  // Falls back to the name as given when DOS cannot resolve the full path.
  const Bytes dos_path = full.ok() ? full.value : archive.name.str();
  p_.machine.streams().WriteOutputLine(ArchiveLine(
      {dos_path, before, after, NotCleanedText(reasons)}, p_.machine.files().HostPathOf(dos_path)));
  before_ = before;
  after_ = after;
}

void PreviewSingleReport::ArchiveRecorded(const ReportedArchive&,
                                          const std::vector<std::string>& lines) {
  WriteRecordLines(p_, lines);
}

void PreviewSingleReport::Ended() {
  // Without a finished archive there are no sizes, and not even the closing line is written.
  if (!before_ || !after_) return;
  Streams& streams = p_.machine.streams();
  streams.WriteOutputLine(BytesLine("Before DKL - > ", *before_));
  streams.WriteOutputLine(BytesLine("After DKL  - > ", *after_));
  // The saving comes from the run's totals. Subtracting unsigned avoids signed overflow, and an
  // archive that grew from 1000 to 1200 bytes still gives -200.
  streams.WriteOutputLine(BytesLine(
      " Saving    - > ", static_cast<int64_t>(static_cast<uint64_t>(p_.totals.BytesBefore) -
                                              static_cast<uint64_t>(p_.totals.BytesAfter))));
  streams.WriteOutputLine(PreviewClosingLine(p_));
}

}  // namespace dkl
