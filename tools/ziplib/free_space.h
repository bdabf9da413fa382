// The room an edit needs on its disk, taken before the edit writes anything. An edit may use only
// what the file system leaves its ordinary users (f_bavail: root's reserve stays free even when
// root cleans), and edits under way at once (the jobs of a walk, two walks, each tool in its own
// process) must not each count the same free blocks. So the room is not only counted but taken:
// the blocks the edit will write are allocated at once (fallocate, the file's length unchanged),
// which the file system grants to one allocation at a time from what is really free, and the
// free space is looked at again after; an edit whose allocation reached into the reserve gives
// its blocks back and is refused. The file system is the one record all the edits share, so
// nothing is left to clear when a tool is killed: the blocks of its unnamed new file go with it.
// Where the file system cannot allocate ahead, the count alone decides.
#pragma once

#include <cstdint>
#include <vector>

#include "file_writer.h"
#include "platform/posix/result.h"

namespace dkl::tools {

// The bytes of the file system blocks of `block` bytes that writing `ranges` adds to a file whose
// bytes up to `present_end` already have theirs.
uint64_t RoomNeeded(const std::vector<ByteRange>& ranges, uint64_t present_end, uint64_t block);

// Takes the room for writing `ranges` into the file `fd`, whose bytes up to `present_end` already
// have their blocks; a kNoSpace failure where the disk leaves its users too little. A refused
// file is as it was (its length, its times). In a preview, `counted_on` is the archive the edited
// copy stands for: the room is only counted on that archive's disk, as the real run would count
// it, and nothing is taken.
Status ReserveRoom(int fd, const std::vector<ByteRange>& ranges, uint64_t present_end,
                   int counted_on = -1);

}  // namespace dkl::tools
