// What the work tells the user, and nothing of how: CleanArchive and WalkDrive measure, run the
// commands and count (RunContext), and tell a report what happened, in the order it happened. The
// form the report takes (report/) is chosen once at start-up (control/), from the command line
// and whether the machine's screen is shown:
//
//   SingleArchiveReport   one archive alone (/s): its three lines on the console; previewed
//                         (/p), its line and what its clean would do on standard output
//   StatusScreenReport    a walk on the screen: the status fields, the log, the report box
//   PlainLinesReport      a walk off the screen: the log, a line on standard output for each
//                         archive and left-out item, a progress line, the report's lines;
//                         previewed, the same lines with no log and no progress line
//
// The walk's forms keep the log DEKLUTR.FLS (walk_form.h), but for a preview. An event names the
// archive as the log does and carries what was measured; the run's totals and counts are already
// updated when an event comes. Nothing is left pending in the runtime for a form to take: what
// failed comes as a field of the event. A walk whose archives run as jobs tells them in walk order,
// each archive's events when the walk reaches it (walk_queue.h), so a form never knows how many
// run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace dkl {

// An archive as the events name it.
struct ReportedArchive {
  Text<> name;           // as it was opened, relative to the current directory: X.ZIP
  std::string dos_path;  // as the log names it, never cut: D:\GAMES\X.ZIP
  // In a preview, an archive this user may not write, which the real run leaves as it is: why
  // ("read-only"), and whether the real run does not even measure it (it does not open); its
  // events then tell what a clean by a user who may write it would do. Empty otherwise.
  std::string unwritable = {};
  bool unopened = false;
};

enum class LeftOutKind { kFolder, kArchive };

// What a walk does not enter or offer (left_out.h), already counted.
struct LeftOutItem {
  LeftOutKind kind = LeftOutKind::kFolder;
  std::string_view dos_path;                    // code page 437, as the log names things
  const std::optional<std::string>& host_path;  // UTF-8, when the machine knows it
  std::string_view reason;                      // e.g. "not walked: hidden folder"
};

// The events of one archive's clean, in the order they come.
class CleanReport {
 public:
  virtual ~CleanReport() = default;

  // The archive did not open, for `reason` ("read-only", "is a folder"), and is counted as not
  // cleaned; nothing more comes for it. `failure` is the runtime error its measuring gave (103,
  // file not open): a form that goes on passes over it, one that does not ends the run with it.
  virtual void ArchiveNotProcessed(const ReportedArchive& archive, std::string_view reason,
                                   uint16_t failure) = 0;
  // Its size before the commands, already added to the run's bytes before.
  virtual void MeasuredBefore(const ReportedArchive& archive, int64_t size) = 0;
  // Counted as one more archive of the run; its commands come next.
  virtual void ArchiveStarted(const ReportedArchive& archive) = 0;
  // Its commands are done and some failed, for `reasons` ("PkZip -d: exit code 12; ..."),
  // before it is measured again; it is counted as not cleaned.
  virtual void ArchiveNotCleaned(const ReportedArchive& archive, std::string_view reasons) = 0;
  // Measured again, the size already added to the run's bytes after; `reasons` as above, empty
  // when every command did its part. When the archive did not open (gone after its commands,
  // counted as 0 bytes), `after_failure` is its measuring's runtime error, as for
  // ArchiveNotProcessed; else 0.
  virtual void ArchiveDone(const ReportedArchive& archive, int64_t before, int64_t after,
                           uint16_t after_failure, std::string_view reasons) = 0;
  // After ArchiveDone: what its commands recorded they did, as lines of archive_record.h
  // ("\tremoved\tX.NFO\t10\t20"). The screen and the log do not show it.
  virtual void ArchiveRecorded(const ReportedArchive&, const std::vector<std::string>&) {}
  // A preview's working copies of the archive, of `size` bytes, found no room in the preview's
  // folder: a preview's form ends the run there (what is left could not be told right); no
  // other form is told it.
  virtual void PreviewFolderFull(const ReportedArchive&, int64_t /*size*/) {}
  // Before the archive's start, once for each folder: the folder's own list or comment file
  // (`dos_path`, D:\SHARE\DEKLUTR.LST) is there but may not decide, for `reason` ("owned by
  // another user"), so the file checked at start serves the folder instead.
  virtual void OwnListPassedOver(std::string_view /*dos_path*/, std::string_view /*reason*/) {}
};

// The events of a drive walk, around the archives' own.
class WalkReport : public CleanReport {
 public:
  // The drive's root is current and its log ready; the start-up checks come next.
  virtual void WalkPrepared() = 0;
  // The walk begins to collect the drive's folders.
  virtual void WalkStarted() = 0;
  // The walk searches `path` ("\" for the root, else \GAMES\DOS) for archives.
  virtual void FolderEntered(const Text<>& path) = 0;
  // A folder or an archive the walk does not enter or offer.
  virtual void LeftOut(const LeftOutItem& item) = 0;
  // Whether the user asked the walk to stop (Esc), between two archives. May end the run with
  // exit code 255 when Ctrl-C or a signal came, as every keyboard poll may.
  virtual bool StopRequested() = 0;
  // Every folder was searched and the start directory is current again: the totals are final.
  virtual void WalkEnded() = 0;
  // The user stopped the walk: the abort is told, and the run ends with exit code 1.
  [[noreturn]] virtual void WalkAborted() = 0;
  // The run is ending with exit code 255 (Ctrl-C or a signal); a walk that had started and not
  // yet ended stopped at an archive's end.
  virtual void WalkEndedBySignal() = 0;
};

}  // namespace dkl
