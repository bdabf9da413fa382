#include "pkzip_tool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "archive_edit.h"
#include "member_match.h"
#include "pkzip_command.h"
#include "platform/cp437.h"
#include "platform/dos_path.h"
#include "platform/posix/unique_fd.h"
#include "tool_output.h"

namespace dkl::tools {
namespace {

Failure PathFailure(uint16_t dos_error) {
  if (dos_error == dos_error::kInvalidDrive)
    return {FailureKind::kNotFound, "is on an invalid drive"};
  if (dos_error == dos_error::kPathNotFound) return {FailureKind::kNotFound, "path not found"};
  return {FailureKind::kNotFound, "not found"};
}

Result<std::string> ReadWholeFile(const std::filesystem::path& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return Failure{FailureKind::kNotFound, "not found"};
  std::string bytes;
  char chunk[16 * 1024];
  ssize_t got = 0;
  while ((got = read(fd.get(), chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// The patterns of the command line and of every list file, in code page 437.
Result<std::vector<std::string>> CollectPatterns(const PkzipCommand& command) {
  std::vector<std::string> patterns;
  for (const std::string& name : command.names) patterns.push_back(Utf8ToCp437Replacing(name));
  for (const std::string& list : command.list_files) {
    const std::string subject = "list file " + ShowTypedText(list);
    const auto resolved = ResolveToolPath(list);
    if (!resolved.ok())
      return Failure{FailureKind::kNotFound, subject + " " + PathFailure(resolved.error).text};
    Result<std::string> bytes = ReadWholeFile(resolved.value);
    if (!bytes.ok()) return Failure{bytes.failure().kind, subject + " " + bytes.failure().text};
    for (std::string& pattern : ReadListPatterns(bytes.value())) {
      patterns.push_back(std::move(pattern));
    }
  }
  return patterns;
}

}  // namespace

int RunPkzip(const std::vector<std::string_view>& words) {
  Result<PkzipCommand> parsed = ParsePkzipCommand(words);
  if (!parsed.ok()) {
    PrintLine("pkzip: " + parsed.failure().text);
    PrintLine(kPkzipUsage);
    return ExitCodeFor(FailureKind::kUsage);
  }
  const PkzipCommand& command = parsed.value();
  const std::string archive_name = WithDefaultExtension(command.archive);
  const std::string subject = ShowTypedText(archive_name);

  // Everything the edit needs is gathered before the archive is touched.
  EditPlanner plan;
  std::vector<std::string> deleted;
  std::size_t dropped = 0;
  if (command.action == PkzipAction::kDelete) {
    Result<std::vector<std::string>> patterns = CollectPatterns(command);
    if (!patterns.ok()) return ReportFailure("", patterns.failure());
    plan = [&deleted, &dropped, patterns = std::move(patterns.value())](const Archive& archive) {
      ArchiveEdit edit = PlanDeletion(archive, patterns);
      dropped = DroppedTrailerBytes(archive, edit);
      for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        if (!edit.members[i].keep) {
          const Entry& entry = archive.entries[i];
          deleted.push_back(ShowMemberName(entry.name, entry.names_utf8()));
        }
      }
      return edit;
    };
  } else {
    Result<std::string> comment = ReadCommentText(STDIN_FILENO);
    if (!comment.ok()) return ReportFailure("", comment.failure());
    plan = [&dropped, comment = std::move(comment.value())](const Archive& archive) {
      ArchiveEdit edit = PlanComment(archive, comment);
      dropped = DroppedTrailerBytes(archive, edit);
      return edit;
    };
  }

  const auto resolved = ResolveToolPath(archive_name);
  if (!resolved.ok()) return ReportFailure(subject, PathFailure(resolved.error));
  const Result<EditOutcome> outcome = EditArchiveFile(resolved.value, plan);
  if (!outcome.ok()) return ReportFailure(subject, outcome.failure());

  const bool changed = outcome.value() == EditOutcome::kRewritten;
  const std::string drop_note = changed ? DroppedTrailerNote(dropped) : "";
  if (command.action == PkzipAction::kDelete) {
    for (const std::string& name : deleted) PrintLine("  Deleting: " + name);
    if (deleted.empty()) {
      PrintLine(subject + ": nothing to delete" + std::string(changed ? kLeftoversNote : ""));
    }
    if (!drop_note.empty()) PrintLine(subject + ":" + drop_note.substr(1));
  } else {
    PrintLine(subject + (changed ? ": comment set" : ": comment unchanged") + drop_note);
  }
  return 0;
}

}  // namespace dkl::tools
