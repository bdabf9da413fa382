// The private copy a preview edits instead of the archive (platform/edit_record_form.h says how
// a tool is asked for one). The copy lives in the preview folder under a name made of the archive's
// device and inode, its folder's, and a hash of its name there: the three tools of one clean
// find the same copy, two archives never share one, and neither do two names of one file (hard
// links), which a real run cleans one after the other as separate archives. The first tool makes
// the copy from the archive's bytes, under the archive's lock, and gives it its name only when it
// is whole. Whether the real run could write the archive is checked on the archive itself, with
// the real run's own messages, since the copy may always be written.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "archive_file.h"
#include "platform/edit_record_form.h"
#include "platform/posix/result.h"
#include "platform/posix/unique_fd.h"

namespace dkl::tools {

class PreviewFolder {
 public:
  // Nothing when DEKLUTR_PREVIEW_DIR is unset or empty; a failure when it names no usable folder.
  static std::optional<Result<PreviewFolder>> FromEnvironment();
  // A folder of this user's that no one else may write to, not reached through a link at its end.
  static Result<PreviewFolder> Open(const std::filesystem::path& folder);

  // The copy of `original` (opened and locked), made now when no tool has made it yet.
  Result<std::filesystem::path> WorkingCopyFor(const ArchiveFile& original) const;

 private:
  PreviewFolder() = default;

  UniqueFd fd_;
  std::filesystem::path path_;
};

// The copy's name for the archive `archive`, named `name` in the folder `folder`.
std::string WorkingCopyName(const struct stat& archive, const struct stat& folder,
                            std::string_view name);

// A failure met in a preview, where the only files written are in the preview folder: want of
// room is the folder's (refusal_reason::kPreviewFolderFull).
Failure PreviewFailure(Failure failure);

// Whether a real run could edit the archive in place, or put a new version in its folder: the
// failure it would give, found without writing anything.
Status CheckEditableInPlace(const ArchiveFile& original);
Status CheckReplaceable(const ArchiveFile& original);

}  // namespace dkl::tools
