// Editing an archive's tail in place. An edit that changes only the central directory, the end
// record and the comment (or deletes members stored last) rewrites a few kilobytes instead of
// copying the archive. With D the end of the kept data, S the file's size and U the new tail's
// length, the tail is written
//   1. at P = max(S, D + U), so the file ends in the new tail: readers find the new content;
//   2. at D, where it belongs; the tail at P is still the one readers find;
//   3. and the file is cut to D + U,
// each of the first two synced before the next step, so a crash at any moment leaves a valid
// archive with the old or the new content (the cut, lost, leaves the new content). Where the
// edit deletes nothing and D + U ends before the old directory begins, step 1 is not needed:
// the tail at D sits in bytes of no member until the cut. What a killed run leaves between D and
// the live tail belongs to no member, and the next edit drops it. The inode, its links, owner,
// mode and extended attributes stay as they are; the modification time is set back after each
// write.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "platform/posix/result.h"
#include "zip_archive.h"
#include "zip_writer.h"

namespace dkl::tools {

// D for an edit that moves no kept member's bytes: the end of the last kept member's bytes.
// Nothing when the edit needs a copy (a member removed before a kept one, a local header
// changed, no member left) or where the kept data ends cannot be told. Needs the local headers.
std::optional<uint64_t> TailEditStart(int fd, const Archive& archive, const ArchiveEdit& edit);

// Makes the edit in the archive open for writing as `fd`; `original` is the archive's status
// before it, whose times the archive keeps. A failure before the new content is safe on the
// disk leaves the archive as it was; once it is, later failures only leave bytes the next edit
// drops.
Status EditTailInPlace(int fd, const Archive& archive, const ArchiveEdit& edit, uint64_t tail_start,
                       const struct stat& original);

}  // namespace dkl::tools
