// Editing an archive's tail in place. An edit that changes only the central directory, the end
// record and the comment (or deletes members stored last) rewrites a few kilobytes instead of
// copying the archive. With D the start of the bytes the edit replaces (the old directory, the
// leftovers of a killed run before it, or the first of the last members it deletes), S the
// file's size and U the new tail's length, the tail is written
//   1. at P = max(S, D + U), so the file ends in the new tail: readers find the new content;
//   2. at D, where it belongs, with the bytes from D + U up to P cleared to zeros; the tail at P
//      is still the one readers find;
//   3. and the file is cut to D + U,
// each of the first two synced before the next step, so a crash at any moment leaves a valid
// archive with the old or the new content (the cut, lost, leaves the new content). What a killed
// run leaves before the live tail is whole tails followed by zeros, and deleted members before
// them, which the next run recognises (tail_leftovers.h) and drops. Every byte before D stays
// where it is. The inode, owner, mode and extended attributes stay as they are; the
// modification time is set back after each write. A file with other names is never edited this
// way (archive_edit.h): they would all change with it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "platform/posix/result.h"
#include "zip_archive.h"
#include "zip_writer.h"

namespace dkl::tools {

// D for an edit that moves no kept member's bytes, where the archive's bytes to replace begin at
// `replaced_from` (its directory, or the leftovers before it): there, or at the first deleted
// member when the deleted members are the last ones stored and nothing lies between them and
// `replaced_from`. Nothing when the edit needs a copy (a member removed before a kept one or with
// bytes of no record after it, a local header changed, no member left). Needs the local headers.
std::optional<uint64_t> TailEditStart(const Archive& archive, const ArchiveEdit& edit,
                                      uint64_t replaced_from);

// Makes the edit in the archive open for writing as `fd`; `original` is the archive's status
// before it, whose times the archive keeps. The room its writes need is taken first
// (free_space.h; in a preview only counted on `preview_of`, the archive itself): where the disk
// has too little, nothing is written. A failure before the new content is safe on the disk
// leaves the archive as it was; once it is, later failures only leave bytes the next edit drops.
Status EditTailInPlace(int fd, const Archive& archive, const ArchiveEdit& edit, uint64_t tail_start,
                       const struct stat& original, int preview_of = -1);

}  // namespace dkl::tools
