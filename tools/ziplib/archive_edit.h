// The edits the tools make, and the one way every edit reaches the disk: read the archive, plan,
// and only when the plan changes something write a new version and put it in place.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

using EditPlanner = std::function<ArchiveEdit(const Archive&)>;

// How an edit reaches the disk: the cheaper way, which is a tail edit in place (tail_edit.h)
// wherever the edit allows one and a copy otherwise, or always a copy.
enum class EditMethod { kCheapest, kCopy };

struct EditOptions {
  bool plan_needs_local_headers = false;
  bool kernel_copy = true;
  EditMethod method = EditMethod::kCheapest;
};

enum class EditOutcome { kUnchanged, kRewritten };

// An archive the plan leaves as it is is not written at all (same file, same time stamp). An
// edited archive keeps its modification time.
Result<EditOutcome> EditArchiveFile(const std::filesystem::path& path, const EditPlanner& plan,
                                    EditOptions options = {});

// An archive comment from a file or pipe: everything up to its end or a Ctrl-Z, byte for byte.
// Longer than 65,535 bytes is an error.
Result<std::string> ReadCommentText(int fd);

// The exit code for a failure of this kind (0 is success).
int ExitCodeFor(FailureKind kind);

}  // namespace dkl::tools
