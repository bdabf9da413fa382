// nobadge: removes what distributors stamp into an archive beyond its comment: every member's
// comment and every authenticity-stamp extra field, from the central and the local headers.
#include "nobadge_tool.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_edit.h"
#include "edit_record.h"
#include "platform/hostfs/dos_path.h"
#include "preview_copy.h"
#include "tool_output.h"

namespace dkl::tools {
namespace {

constexpr std::string_view kUsage =
    "Usage: nobadge ARCHIVE    remove member comments and authenticity stamps\n"
    "The archive keeps its date, permissions and owner.\n"
    "Exit codes: 0 done, 1 usage, 2 not found, 3 not a usable ZIP archive,\n"
    "            5 read or write failure (the archive is unchanged).";

// Both figures count members, not fields, and one member may add to both.
struct StrippedCounts {
  std::size_t stamps = 0;    // members that lose a stamp, from either header or both
  std::size_t comments = 0;  // members that lose their comment
};

// Entries and member edits are parallel, so index i must mean the same member in both. A member
// with a planned extra and local_extra adds one stamp, not two.
StrippedCounts CountStripped(const Archive& archive, const ArchiveEdit& edit) {
  StrippedCounts counts;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const Entry& entry = archive.entries[i];
    const MemberEdit& member = edit.members[i];
    if (member.extra || member.local_extra) ++counts.stamps;
    // A planned comment counts only if the entry had text to lose.
    if (member.comment && !entry.comment.empty()) ++counts.comments;
  }
  return counts;
}

}  // namespace

// Plans the removal in memory, applies it in one step, and only then reports. Each failure before
// that point returns through RefuseRun, so neither the success record nor the success line is
// written for an edit that failed.
int RunNobadge(const std::vector<std::string_view>& words) {
  const std::optional<EditRecord> record = EditRecord::FromEnvironment();
  // The one word is the archive, whatever it starts with.
  if (words.size() != 1) {
    if (record) record->Write({"refused", "command refused"});
    PrintLine(kUsage);
    return ExitCodeFor(FailureKind::kUsage);
  }
  const std::string archive_name = WithDefaultExtension(words[0]);
  const std::string subject = ShowTypedText(archive_name);
  const std::optional<Result<PreviewFolder>> preview = PreviewFolder::FromEnvironment();
  // A preview that was asked for but cannot be used must end the run here: a null folder passed to
  // Open means a real edit of the archive itself.
  if (preview && !preview->ok()) return RefuseRun(record, "", preview->failure());
  const auto resolved = ResolveToolPath(archive_name);
  if (!resolved.ok()) return RefuseRun(record, subject, {FailureKind::kNotFound, "not found"});

  // True has the local headers read at opening. PlanBadgeRemoval looks for stamps in local_extra
  // too, and would plan without those if they were still unread.
  Result<OpenedArchive> opened =
      OpenedArchive::Open(resolved.value, true, preview ? &preview->value() : nullptr);
  if (!opened.ok()) return RefuseRun(record, subject, opened.failure());
  const ArchiveEdit edit = PlanBadgeRemoval(opened.value().archive());
  // Measured before Apply, which may move the last member's extent and clear ZIP64 records in this
  // same archive object.
  const std::size_t dropped = DroppedTrailerBytes(opened.value().archive(), edit);
  // Counts members that lose anything at all, so it is not the sum of the recorded figures: one
  // member with a comment and a stamp plus one with only a stamp give 2 here, but 2 stamps and 1
  // comment in the record.
  const auto stripped = static_cast<std::size_t>(
      std::count_if(edit.members.begin(), edit.members.end(), [](const MemberEdit& member) {
        return member.comment || member.extra || member.local_extra;
      }));
  const Result<EditOutcome> outcome = opened.value().Apply(edit);
  if (!outcome.ok()) return RefuseRun(record, subject, outcome.failure());
  if (record) {
    const StrippedCounts counts = CountStripped(opened.value().archive(), edit);
    record->Write(
        {record_kind::kStripped, std::to_string(counts.stamps), std::to_string(counts.comments)});
    WriteEditEnd(*record, outcome.value(), opened.value().applied(), dropped);
  }
  if (stripped == 0) {
    // Apply can rewrite the file even with no badge planned, when it finds leftovers of a killed
    // run before the central directory; the note is added for that case.
    const bool changed = outcome.value() == EditOutcome::kRewritten;
    PrintLine(subject + ": nothing to remove" + std::string(changed ? kLeftoversNote : ""));
  } else {
    PrintLine(subject + ": badges removed from " + std::to_string(stripped) +
              (stripped == 1 ? " member" : " members") + DroppedTrailerNote(dropped));
  }
  return 0;
}

}  // namespace dkl::tools
