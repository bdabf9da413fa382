// A copy of a file that takes no more room than the file does: a reflink (FICLONE) where the
// file system shares blocks between files, else the file's data alone, found with SEEK_DATA
// and SEEK_HOLE, so a hole stays a hole (a sparse archive of 1 GiB with 1 MiB of data takes
// 1 MiB). Where the file system cannot tell holes, the whole file is copied.
#pragma once

#include <cstdint>

#include "platform/posix/result.h"

namespace dkl::tools {

// Copies the first `size` bytes of `from` into `to`, an empty file open for writing, and gives
// `to` that size. A file system out of room fails with the reason kDiskFullReason
// (file_writer.h).
Status CopyKeepingHoles(int from, int to, uint64_t size);

}  // namespace dkl::tools
