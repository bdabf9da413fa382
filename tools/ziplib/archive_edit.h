// The edits the tools make, and the one way every edit reaches the disk: open the archive, plan
// the edit as a value, and apply it; only an edit that changes something writes a new version
// and puts it in place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "archive_file.h"
#include "platform/posix/result.h"
#include "zip_archive.h"
#include "zip_writer.h"

namespace dkl::tools {

// Deletes every member whose name matches one of the patterns (member_match.h).
ArchiveEdit PlanDeletion(const Archive& archive, const std::vector<std::string>& patterns);

// Sets the archive comment to exactly these bytes.
ArchiveEdit PlanComment(const Archive& archive, std::string comment);

// Removes every member comment and every authenticity-stamp extra field, from both headers.
// Needs the local headers.
ArchiveEdit PlanBadgeRemoval(const Archive& archive);

// How an edit reaches the disk: the cheaper way, which is a tail edit in place (tail_edit.h)
// wherever the edit allows one and a copy otherwise, or always a copy. A file with more than
// one name is always copied, so its other names keep the original; where its folder cannot take
// the copy, its edit is refused.
enum class EditMethod { kCheapest, kCopy };

enum class EditOutcome { kUnchanged, kRewritten };

// What an applied edit did beyond what it was asked to, and what it left.
struct AppliedEdit {
  uint64_t size_bytes = 0;      // the archive's size after it
  uint64_t leftover_bytes = 0;  // what interrupted edits had left before the directory, dropped
  bool zip64_before = false;    // the archive had ZIP64 end records
  bool zip64_after = false;     // and has them now
  // In a preview: why the real run could not write the archive (a refusal's message, "read-only"),
  // which the preview went past on its copy; empty when it could.
  std::string unwritable = {};
};

class PreviewFolder;

// An archive held open and locked, its directory read, for one edit.
class OpenedArchive {
 public:
  // With `with_local_headers`, the members' local headers too (a plan of badges needs them).
  // With `preview`, the archive is locked but its working copy there is what is read and
  // edited (preview_copy.h).
  static Result<OpenedArchive> Open(const std::filesystem::path& path, bool with_local_headers,
                                    const PreviewFolder* preview = nullptr);

  const Archive& archive() const { return archive_; }

  // An edit that leaves the archive as it is writes nothing at all (same file, same time stamp);
  // an edited archive keeps its modification time. Apply once.
  Result<EditOutcome> Apply(const ArchiveEdit& edit, EditMethod method = EditMethod::kCheapest);

  // After Apply: what it did.
  const AppliedEdit& applied() const { return applied_; }

 private:
  OpenedArchive(ArchiveFile file, Archive archive)
      : file_(std::move(file)), archive_(std::move(archive)) {}
  Status ReadLocals();
  Result<EditOutcome> ApplyEdit(const ArchiveEdit& edit, EditMethod method);

  ArchiveFile file_;                     // the archive, or in a preview its working copy
  std::optional<ArchiveFile> original_;  // in a preview: the archive, locked, never written
  Archive archive_;
  AppliedEdit applied_;
};

// An archive comment from a file or pipe: everything up to its end or a Ctrl-Z, byte for byte.
// Longer than 65,535 bytes is an error, and so is a comment that holds an end record's
// signature.
Result<std::string> ReadCommentText(int fd);

// The exit code for a failure of this kind (0 is success).
int ExitCodeFor(FailureKind kind);

}  // namespace dkl::tools
