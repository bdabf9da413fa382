#include "archive_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_file.h"
#include "edit_record.h"
#include "file_writer.h"
#include "free_space.h"
#include "member_bytes.h"
#include "member_match.h"
#include "platform/edit_record_form.h"
#include "platform/posix/full_io.h"
#include "preview_copy.h"
#include "tail_edit.h"
#include "tail_leftovers.h"
#include "write_lease.h"

namespace dkl::tools {
namespace {

// A copy syncs the new file and then its directory, and writes the whole archive; a tail edit
// syncs one or two writes of a few kilobytes. Measured on ext4, the tail edit takes about
// 0.35 ms whatever the archive's size, a copy from 0.65 ms (32 KiB) to 2.1 ms (1 MiB) and more:
// in place is the cheaper way wherever the edit allows it. A file with other names (hard links:
// another folder, a snapshot made with cp -al) is never edited in place: the copy goes under this
// name only, so the other names keep the original whole.
bool EditsInPlace(EditMethod method, bool has_other_names) {
  return method != EditMethod::kCopy && !has_other_names;
}

bool HasOtherNames(int fd) {
  struct stat now {};
  return fstat(fd, &now) != 0 || now.st_nlink > 1;
}

// A deleted member takes its own bytes with it and leaves what follows them; where its bytes
// cannot be told from what follows, it is not deleted at all.
Status CheckDeletable(const Archive& archive, const ArchiveEdit& edit) {
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    if (!edit.members[i].keep && !archive.entries[i].own_end) {
      return Failure{FailureKind::kUnsupported,
                     "has a member whose end cannot be told from the bytes after it, which this "
                     "program does not delete"};
    }
  }
  return Success();
}

// In a preview of an archive this user may not write at all (the program that runs the tools
// does not open it either): the real run would refuse it, so the preview says why and goes on,
// as the clean of a user who may write it would. Other refusals are the real run's.
Status CheckPreviewed(const ArchiveFile& original, bool replaced, AppliedEdit& applied) {
  const Status writable = CheckWritable(original);
  if (!writable.ok()) {
    if (applied.unwritable.empty()) applied.unwritable = RefusalMessage(writable.failure());
    return Success();
  }
  return replaced ? CheckReplaceable(original) : CheckEditableInPlace(original);
}

// A new version of `file`; in a preview, refused where the real run could not put one beside
// `original`.
Result<Replacement> CreateReplacement(const ArchiveFile& file, const ArchiveFile* original,
                                      AppliedEdit& applied) {
  if (original != nullptr) {
    if (Status replaceable = CheckPreviewed(*original, true, applied); !replaceable.ok()) {
      return replaceable.failure();
    }
  }
  return Replacement::Create(file);
}

Failure BeingWritten() {
  return {FailureKind::kBeingWritten,
          "is open for writing in another program, so it is left as it is"};
}

// The descriptor an edit in place writes through, and the lease that makes programs that open
// the archive meanwhile wait for its end (write_lease.h).
struct InPlaceAccess {
  UniqueFd own;  // where the archive's own descriptor cannot be the one written
  int fd = -1;
  WriteLease lease;
};

Result<InPlaceAccess> OpenForEditInPlace(ArchiveFile& file, const ArchiveFile* original,
                                         AppliedEdit& applied) {
  if (original != nullptr) {
    // A preview's working copy is its own; the archive itself is only checked.
    if (Status editable = CheckPreviewed(*original, false, applied); !editable.ok()) {
      return editable.failure();
    }
  }
  // A preview finds a writer where the real run would, and edits its copy as ever.
  const WritersFound writers = FindWriters(original != nullptr ? original->fd() : file.fd());
  if (writers == WritersFound::kWriterOpen) return BeingWritten();
  if (writers == WritersFound::kNoLeases || original != nullptr) {
    Result<UniqueFd> writable = file.OpenForWriting();
    if (!writable.ok()) return writable.failure();
    const int fd = writable.value().get();
    return InPlaceAccess{std::move(writable.value()), fd, WriteLease()};
  }
  if (Status held = file.HoldForWriting(); !held.ok()) return held.failure();
  // Refused where readers have the archive open: they lose nothing by the edit.
  return InPlaceAccess{UniqueFd(), file.fd(), WriteLease::Take(file.fd())};
}

// The size of the archive written as `fd`, and whether it has ZIP64 end records.
void MeasureResult(int fd, AppliedEdit& applied) {
  struct stat written {};
  if (fstat(fd, &written) == 0) applied.size_bytes = static_cast<uint64_t>(written.st_size);
  const Result<Archive> result = ReadCentralDirectory(fd);
  if (result.ok()) applied.zip64_after = result.value().zip64();
}

// Editing it in place would change its other names too, so a copy is the only way.
Failure OtherNamesFailure(const Failure& refused) {
  return Failure{refused.kind,
                 "has other names (hard links), which keep it as it is, so only a copy may be "
                 "edited, and it " +
                     refused.text,
                 refused.reason};
}

Status CopyEdit(const ArchiveFile& file, const ArchiveFile* original, const Archive& archive,
                const ArchiveEdit& edit, bool has_other_names, AppliedEdit& applied) {
  // What a writer that has the archive open writes would go with the old file when the copy
  // takes its name. (One that opens it during the copy is not held off: its open has found the
  // old file by the time a lease would make it wait.)
  if (FindWriters(original != nullptr ? original->fd() : file.fd()) == WritersFound::kWriterOpen) {
    return BeingWritten();
  }
  Result<Replacement> replacement = CreateReplacement(file, original, applied);
  if (!replacement.ok()) {
    if (!has_other_names) return replacement.failure();
    return OtherNamesFailure(replacement.failure());
  }
  // The room first, so a disk that could not take the copy gets nothing written.
  FileWriter plan = FileWriter::Planning();
  if (Status planned = WriteArchive(file.fd(), archive, edit, plan); !planned.ok()) return planned;
  if (Status room = ReserveRoom(replacement.value().fd(), plan.written_ranges(), 0,
                                original != nullptr ? original->fd() : -1);
      !room.ok()) {
    return room;
  }
  FileWriter out(replacement.value().fd());
  if (Status written = WriteArchive(file.fd(), archive, edit, out); !written.ok()) {
    return written;
  }
  if (Status committed = replacement.value().Commit(file, original == nullptr); !committed.ok()) {
    return committed;
  }
  MeasureResult(replacement.value().fd(), applied);
  return Success();
}

}  // namespace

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

Result<OpenedArchive> OpenedArchive::Open(const std::filesystem::path& path,
                                          bool with_local_headers, const PreviewFolder* preview) {
  // A preview leaves even a killed run's temporary beside the archive: nothing there changes.
  Result<ArchiveFile> file = ArchiveFile::Open(
      path, preview != nullptr ? ArchiveFile::Leftovers::kLeave : ArchiveFile::Leftovers::kRemove);
  if (!file.ok()) return file.failure();
  std::optional<ArchiveFile> original;
  const PreviewFolder* copy_to_make = nullptr;
  if (preview != nullptr) {
    const Result<std::optional<std::filesystem::path>> copy =
        preview->FindWorkingCopy(file.value());
    if (!copy.ok()) return PreviewFailure(copy.failure());
    if (copy.value()) {
      original = std::move(file.value());
      file = ArchiveFile::Open(*copy.value());
      if (!file.ok()) return file.failure();
    } else {
      copy_to_make = preview;
    }
  }
  auto reads = std::make_unique<BlockReads>(file.value().fd());
  std::optional<BlockReads::Scope> reading(std::in_place, *reads);
  Result<Archive> read = ReadCentralDirectory(file.value().fd());
  if (!read.ok()) return read.failure();
  OpenedArchive opened(std::move(file.value()), std::move(read.value()), std::move(reads));
  opened.original_ = std::move(original);
  opened.copy_to_make_ = copy_to_make;
  opened.applied_.size_bytes = opened.archive_.file_size;
  opened.applied_.zip64_before = opened.applied_.zip64_after = opened.archive_.zip64();
  if (opened.archive_.disk_numbered && !opened.ReadLocals().ok()) {
    // Members that are not all in this file are on the other disks of a spanned set.
    return Failure{FailureKind::kUnsupported,
                   "is a spanned archive, which this program does not rewrite",
                   std::string(refusal_reason::kSpanned)};
  }
  if (with_local_headers) {
    if (Status locals = opened.ReadLocals(); !locals.ok()) return locals.failure();
  }
  return opened;
}

Status OpenedArchive::ReadLocals() {
  const BlockReads::Scope reading(*reads_);
  return archive_.locals_read ? Success() : ReadLocalHeaders(file_.fd(), archive_);
}

Result<EditOutcome> OpenedArchive::Apply(const ArchiveEdit& edit, EditMethod method) {
  Result<EditOutcome> outcome = ApplyEdit(edit, method);
  if (!outcome.ok() && (original_ || copy_to_make_ != nullptr)) {
    return PreviewFailure(outcome.failure());
  }
  return outcome;
}

Result<EditOutcome> OpenedArchive::ApplyEdit(const ArchiveEdit& edit, EditMethod method) {
  std::optional<BlockReads::Scope> reading(std::in_place, *reads_);
  const std::optional<TailLeftovers> leftovers = FindTailLeftovers(file_.fd(), archive_);
  if (!ChangesArchive(archive_, edit) && !leftovers) return EditOutcome::kUnchanged;
  if (Status locals = ReadLocals(); !locals.ok()) return locals.failure();
  if (Status deletable = CheckDeletable(archive_, edit); !deletable.ok()) {
    return deletable.failure();
  }
  uint64_t replaced_from = archive_.central_offset;
  if (leftovers) {
    applied_.leftover_bytes = archive_.central_offset - leftovers->start;
    // The leftovers of killed runs are no part of the last member's extent: a copy leaves them.
    archive_.entries[*LastStoredMember(archive_)].extent_end = leftovers->start;
    replaced_from = leftovers->start;
    // ZIP64 records only a killed run's tail past 4 GiB had go with it: the writer adds them
    // again wherever a value needs them.
    if (!leftovers->first_zip64) {
      archive_.zip64_end_record.clear();
      archive_.zip64_locator.clear();
    }
  }

  const std::optional<uint64_t> tail_start = TailEditStart(archive_, edit, replaced_from);
  // What follows writes the archive: from here every read goes to the file.
  reading.reset();
  reads_->Forget();
  if (copy_to_make_ != nullptr) {
    if (!tail_start || !EditsInPlace(method, HasOtherNames(file_.fd()))) {
      return CopyIntoPreview(edit, HasOtherNames(file_.fd()));
    }
    // An edit in place edits a copy of the archive as it is.
    if (Status taken = TakeWorkingCopy(); !taken.ok()) return taken.failure();
  }
  // A preview copies where the real run would: the archive's other names are the archive's.
  const ArchiveFile* const original = original_ ? &*original_ : nullptr;
  const bool has_other_names = HasOtherNames(original != nullptr ? original->fd() : file_.fd());
  if (tail_start && EditsInPlace(method, has_other_names)) {
    Result<InPlaceAccess> access = OpenForEditInPlace(file_, original, applied_);
    if (!access.ok()) return access.failure();
    const int fd = access.value().fd;
    const Status edited = EditTailInPlace(fd, archive_, edit, *tail_start, file_.status(),
                                          original != nullptr ? original->fd() : -1);
    // After the last sync and the cut: programs waiting to open the archive go on.
    access.value().lease.Release();
    if (!edited.ok()) return edited.failure();
    MeasureResult(fd, applied_);
    return EditOutcome::kRewritten;
  }
  if (Status copied = CopyEdit(file_, original, archive_, edit, has_other_names, applied_);
      !copied.ok()) {
    return copied.failure();
  }
  return EditOutcome::kRewritten;
}

Status OpenedArchive::TakeWorkingCopy() {
  const Result<std::filesystem::path> copy = copy_to_make_->WorkingCopyFor(file_);
  if (!copy.ok()) return copy.failure();
  Result<ArchiveFile> opened = ArchiveFile::Open(copy.value());
  if (!opened.ok()) return opened.failure();
  original_ = std::move(file_);
  file_ = std::move(opened.value());
  copy_to_make_ = nullptr;
  return Success();
}

Result<EditOutcome> OpenedArchive::CopyIntoPreview(const ArchiveEdit& edit, bool has_other_names) {
  // As a copy edit in a preview: refused where the real run would be, found a writer where it
  // would, and written only in the preview folder, as the working copy itself.
  if (FindWriters(file_.fd()) == WritersFound::kWriterOpen) return BeingWritten();
  if (Status replaceable = CheckPreviewed(file_, true, applied_); !replaceable.ok()) {
    return has_other_names ? OtherNamesFailure(replaceable.failure()) : replaceable.failure();
  }
  FileWriter plan = FileWriter::Planning();
  if (Status planned = WriteArchive(file_.fd(), archive_, edit, plan); !planned.ok()) {
    return planned.failure();
  }
  const Result<std::filesystem::path> written =
      copy_to_make_->WriteWorkingCopy(file_, [&](int fd) -> Status {
        if (Status room = ReserveRoom(fd, plan.written_ranges(), 0, file_.fd()); !room.ok()) {
          return room;
        }
        FileWriter out(fd);
        if (Status copied = WriteArchive(file_.fd(), archive_, edit, out); !copied.ok()) {
          return copied;
        }
        MeasureResult(fd, applied_);
        return Success();
      });
  if (!written.ok()) return written.failure();
  return EditOutcome::kRewritten;
}

Result<std::string> ReadCommentText(int fd) {
  std::string comment;
  char chunk[16 * 1024];
  for (;;) {
    // One read at a time: a terminal gives a line a read, and a Ctrl-Z ends the comment there.
    const ssize_t got = RetryOnEintr([&] { return read(fd, chunk, sizeof chunk); });
    if (got < 0) {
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
  // Readers look for the end record from the file's end back, so they would take the signature
  // in the comment for it and find no members.
  if (comment.find(kEndSignatureBytes) != std::string::npos) {
    return Failure{FailureKind::kBadInput,
                   "comment holds an end-of-archive signature (PK\\5\\6), which would hide "
                   "the archive's members from ZIP readers",
                   std::string(refusal_reason::kCommentEndRecord)};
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
    case FailureKind::kBytesBefore:
      return 6;
    case FailureKind::kInUse:
      return 7;
    case FailureKind::kNoSpace:
      return 8;
    case FailureKind::kBeingWritten:
      return 9;
  }
  return 5;
}

}  // namespace dkl::tools
