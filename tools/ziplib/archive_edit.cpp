#include "archive_edit.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_file.h"
#include "file_writer.h"
#include "member_match.h"

namespace dkl::tools {

ArchiveEdit PlanDeletion(const Archive& archive, const std::vector<std::string>& patterns) {
  ArchiveEdit edit(archive);
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const Entry& entry = archive.entries[i];
    const std::string name = MemberNameCp437(entry.name, entry.names_utf8());
    for (const std::string& pattern : patterns) {
      if (MatchesMemberName(pattern, name)) {
        edit.members[i].keep = false;
        break;
      }
    }
  }
  return edit;
}

ArchiveEdit PlanComment(const Archive& archive, std::string comment) {
  ArchiveEdit edit(archive);
  edit.comment = std::move(comment);
  return edit;
}

ArchiveEdit PlanBadgeRemoval(const Archive& archive) {
  ArchiveEdit edit(archive);
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const Entry& entry = archive.entries[i];
    MemberEdit& member = edit.members[i];
    if (!entry.comment.empty()) member.comment = std::string();
    if (CountExtraFields(entry.extra, kAuthenticityStampId) > 0) {
      member.extra = RemoveExtraFields(entry.extra, kAuthenticityStampId);
    }
    if (CountExtraFields(entry.local_extra, kAuthenticityStampId) > 0) {
      member.local_extra = RemoveExtraFields(entry.local_extra, kAuthenticityStampId);
    }
  }
  return edit;
}

Result<EditOutcome> EditArchiveFile(const std::filesystem::path& path, const EditPlanner& plan,
                                    EditOptions options) {
  Result<ArchiveFile> opened = ArchiveFile::Open(path);
  if (!opened.ok()) return opened.failure();
  const ArchiveFile& file = opened.value();

  Result<Archive> read = ReadCentralDirectory(file.fd());
  if (!read.ok()) return read.failure();
  Archive& archive = read.value();
  if (options.plan_needs_local_headers) {
    if (Status locals = ReadLocalHeaders(file.fd(), archive); !locals.ok()) {
      return locals.failure();
    }
  }
  const ArchiveEdit edit = plan(archive);
  if (!ChangesArchive(archive, edit)) return EditOutcome::kUnchanged;
  if (!archive.locals_read) {
    if (Status locals = ReadLocalHeaders(file.fd(), archive); !locals.ok()) {
      return locals.failure();
    }
  }

  Result<Replacement> replacement = Replacement::Create(file);
  if (!replacement.ok()) return replacement.failure();
  FileWriter out(replacement.value().fd(), options.kernel_copy);
  if (Status written = WriteArchive(file.fd(), archive, edit, out); !written.ok()) {
    return written.failure();
  }
  if (Status committed = replacement.value().Commit(file); !committed.ok()) {
    return committed.failure();
  }
  return EditOutcome::kRewritten;
}

Result<std::string> ReadCommentText(int fd) {
  std::string comment;
  char chunk[16 * 1024];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kReadFailed,
                     std::string("comment could not be read: ") + strerror(errno)};
    }
    if (got == 0) break;
    const std::string_view part(chunk, static_cast<std::size_t>(got));
    const std::size_t end = part.find('\x1A');
    comment.append(part.substr(0, end));
    if (comment.size() > kMaxCommentBytes) break;
    if (end != std::string_view::npos) break;
  }
  if (comment.size() > kMaxCommentBytes) {
    return Failure{FailureKind::kBadInput, "comment is longer than 65,535 bytes"};
  }
  return comment;
}

int ExitCodeFor(FailureKind kind) {
  switch (kind) {
    case FailureKind::kUsage:
      return 1;
    case FailureKind::kNotFound:
      return 2;
    case FailureKind::kBadArchive:
    case FailureKind::kUnsupported:
      return 3;
    case FailureKind::kBadInput:
      return 4;
    case FailureKind::kReadFailed:
    case FailureKind::kWriteFailed:
      return 5;
  }
  return 5;
}

}  // namespace dkl::tools
