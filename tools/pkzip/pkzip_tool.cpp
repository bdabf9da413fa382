/*
 * Deletes the members that match the given patterns, or replaces the archive comment, in one run
 * over one archive. RunPkzip parses the words, gathers the patterns or the comment text, opens the
 * archive, plans the edit and applies it; the record and the printed lines follow only after
 * success. Patterns come from the command line and from list files, which CollectPatterns reads
 * through ReadListFile with a bound on their size. Failures travel up as Failure values, and
 * RunPkzip turns them into an exit code.
 */
#include "pkzip_tool.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive_edit.h"
#include "edit_record.h"
#include "member_match.h"
#include "pkzip_command.h"
#include "platform/cp437.h"
#include "platform/hostfs/dos_drives.h"
#include "platform/hostfs/dos_path.h"
#include "platform/hostfs/list_file.h"
#include "platform/posix/full_io.h"
#include "platform/posix/unique_fd.h"
#include "preview_copy.h"
#include "tool_output.h"

namespace dkl::tools {
namespace {

// The texts are sentence ends, to be put after a subject such as the archive's name. Any other
// code becomes "not found", and all share one kind, so the exit code does not depend on which it
// was.
Failure PathFailure(uint16_t dos_error) {
  if (dos_error == dos_error::kInvalidDrive)
    return {FailureKind::kNotFound, "is on an invalid drive"};
  if (dos_error == dos_error::kPathNotFound) return {FailureKind::kNotFound, "path not found"};
  return {FailureKind::kNotFound, "not found"};
}

// A list file, opened as list_file.h says and read to its end, never past the limit a list may
// have (it may grow between the check and the read).
Result<std::string> ReadListFile(const std::filesystem::path& path, const std::string& subject) {
  const OpenedListFile opened = OpenListFile(DosDrives::FromEnvironment(), path);
  // The refusal is tested before the descriptor, so a file turned down for what it is gets its
  // reason and is not reported as missing.
  if (!opened.refusal.empty()) {
    return Failure{FailureKind::kBadInput, "list file unusable: " + opened.refusal};
  }
  if (!opened.fd.valid()) return Failure{FailureKind::kNotFound, subject + " not found"};
  // Read in small pieces: a list is a few names, and a buffer of the whole limit would be
  // cleared page by page for each one.
  constexpr std::size_t kAllowed = static_cast<std::size_t>(kListFileByteLimit) + 1;
  std::string bytes;
  std::array<uint8_t, 4096> piece;
  for (;;) {
    // The subtraction cannot wrap: bytes never exceeds kAllowed, and the loop ends when it gets
    // there.
    const std::size_t wanted = std::min(piece.size(), kAllowed - bytes.size());
    const FullIo got = ReadFull(opened.fd.get(), std::span(piece.data(), wanted));
    if (got.error != 0) {
      return Failure{FailureKind::kReadFailed,
                     subject + " cannot be read: " + std::string(strerror(got.error))};
    }
    bytes.append(reinterpret_cast<const char*>(piece.data()), got.done);
    // A piece shorter than asked for means the end of the file. A list of 5,000 bytes, if well
    // under the limit, comes as 4,096 and then 904, and the second piece ends the loop.
    if (got.done < wanted || bytes.size() == kAllowed) break;
  }
  if (bytes.size() > static_cast<std::size_t>(kListFileByteLimit)) {
    return Failure{FailureKind::kBadInput, "list file unusable: larger than " +
                                               std::to_string(kListFileByteLimit / 1024) + " KiB"};
  }
  return bytes;
}

// The patterns of the command line and of every list file, in code page 437.
Result<std::vector<std::string>> CollectPatterns(const PkzipCommand& command) {
  std::vector<std::string> patterns;
  // PlanDeletion compares patterns with member names in code page 437, so the typed UTF-8 names
  // are converted before they join the list.
  for (const std::string& name : command.names) patterns.push_back(Utf8ToCp437Replacing(name));
  for (const std::string& list : command.list_files) {
    const std::string subject = "list file " + ShowTypedText(list);
    const auto resolved = ResolveToolPath(list);
    if (!resolved.ok())
      return Failure{FailureKind::kNotFound, subject + " " + PathFailure(resolved.error).text};
    Result<std::string> bytes = ReadListFile(resolved.value, subject);
    // One unreadable list fails the whole collection, so no deletion runs on part of the patterns.
    if (!bytes.ok()) return bytes.failure();
    for (std::string& pattern : ReadListPatterns(bytes.value())) {
      patterns.push_back(std::move(pattern));
    }
  }
  return patterns;
}

}  // namespace

int RunPkzip(const std::vector<std::string_view>& words) {
  const std::optional<EditRecord> record = EditRecord::FromEnvironment();
  Result<PkzipCommand> parsed = ParsePkzipCommand(words);
  if (!parsed.ok()) {
    if (record) record->Write({"refused", "command refused"});
    PrintLine("pkzip: " + parsed.failure().text);
    PrintLine(kPkzipUsage);
    return ExitCodeFor(FailureKind::kUsage);
  }
  const PkzipCommand& command = parsed.value();
  const std::string archive_name = WithDefaultExtension(command.archive);
  const std::string subject = ShowTypedText(archive_name);

  // Everything the edit needs is gathered before the archive is touched.
  std::vector<std::string> patterns;
  std::string comment;
  // Standard input is read only for a comment; a deletion never waits on it.
  if (command.action == PkzipAction::kDelete) {
    Result<std::vector<std::string>> listed = CollectPatterns(command);
    // The subject stays empty because the failure's text already names the list file.
    if (!listed.ok()) return RefuseRun(record, "", listed.failure());
    patterns = std::move(listed.value());
  } else {
    Result<std::string> text = ReadCommentText(STDIN_FILENO);
    if (!text.ok()) return RefuseRun(record, "", text.failure());
    comment = std::move(text.value());
  }

  const std::optional<Result<PreviewFolder>> preview = PreviewFolder::FromEnvironment();
  // A failed preview must stop the run: going on with a null folder would edit the real archive.
  if (preview && !preview->ok()) return RefuseRun(record, "", preview->failure());

  const auto resolved = ResolveToolPath(archive_name);
  if (!resolved.ok()) return RefuseRun(record, subject, PathFailure(resolved.error));
  // False leaves the local headers unread unless opening needs them; Apply reads them itself once
  // there is something to change.
  Result<OpenedArchive> opened =
      OpenedArchive::Open(resolved.value, false, preview ? &preview->value() : nullptr);
  if (!opened.ok()) return RefuseRun(record, subject, opened.failure());
  const Archive& archive = opened.value().archive();
  // The comment is moved into the plan, so later code must use edit.comment and not the local
  // string.
  const ArchiveEdit edit = command.action == PkzipAction::kDelete
                               ? PlanDeletion(archive, patterns)
                               : PlanComment(archive, std::move(comment));
  // Taken before Apply, which may alter the archive object that this reference points to.
  const std::size_t dropped = DroppedTrailerBytes(archive, edit);
  // The names are collected now but printed only after Apply succeeds, so a failed run does not
  // claim a deletion.
  std::vector<std::string> deleted;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    if (!edit.members[i].keep) {
      deleted.push_back(ShowMemberName(archive.entries[i].name, archive.entries[i].names_utf8()));
    }
  }
  const Result<EditOutcome> outcome = opened.value().Apply(edit);
  if (!outcome.ok()) return RefuseRun(record, subject, outcome.failure());

  if (record) {
    if (command.action == PkzipAction::kDelete) {
      for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const Entry& entry = archive.entries[i];
        if (edit.members[i].keep) continue;
        record->Write({record_kind::kRemoved, RecordName(entry.name, entry.names_utf8()),
                       std::to_string(entry.compressed_size),
                       std::to_string(entry.uncompressed_size)});
      }
    } else {
      // PlanComment has set edit.comment, so it can be dereferenced here. The texts are compared
      // because the outcome alone cannot tell: clearing a killed run's leftovers also counts as a
      // rewrite.
      record->Write(
          {record_kind::kComment, *edit.comment != archive.comment ? "replaced" : "unchanged"});
    }
    WriteEditEnd(*record, outcome.value(), opened.value().applied(), dropped);
  }

  const bool changed = outcome.value() == EditOutcome::kRewritten;
  const std::string drop_note = changed ? DroppedTrailerNote(dropped) : "";
  if (command.action == PkzipAction::kDelete) {
    for (const std::string& name : deleted) PrintLine("  Deleting: " + name);
    if (deleted.empty()) {
      PrintLine(subject + ": nothing to delete" + std::string(changed ? kLeftoversNote : ""));
    }
    // The note is made to follow other text directly, as in the comment branch, so its first
    // character is cut to let it follow the colon. The test for empty is needed, since substr(1)
    // throws on an empty string.
    if (!drop_note.empty()) PrintLine(subject + ":" + drop_note.substr(1));
  } else {
    PrintLine(subject + (changed ? ": comment set" : ": comment unchanged") + drop_note);
  }
  // A pattern that matched no member is still a success and exits with 0.
  return 0;
}

}  // namespace dkl::tools
