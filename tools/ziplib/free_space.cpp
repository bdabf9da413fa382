#include "free_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/full_io.h"
#include "platform/test_points.h"

namespace dkl::tools {
namespace {

Failure NoSpace(uint64_t needed, uint64_t free) {
  return {FailureKind::kNoSpace, "cannot be edited: not enough free space (the edit needs " +
                                     std::to_string(needed) + " bytes, the disk has " +
                                     std::to_string(free) + " free for its users)"};
}

// Blocks counted from statvfs, in bytes.
struct DiskRoom {
  uint64_t block = 0;
  uint64_t free_for_users = 0;  // f_bavail
  uint64_t free_blocks = 0;     // f_bfree, the reserve included
};

Result<DiskRoom> LookAtDisk(int fd) {
  struct statvfs disk {};
  if (fstatvfs(fd, &disk) != 0) {
    return Failure{FailureKind::kReadFailed,
                   std::string("cannot tell its disk's free space: ") + strerror(errno)};
  }
  const uint64_t block = disk.f_frsize > 0 ? disk.f_frsize : disk.f_bsize;
  return DiskRoom{block, uint64_t{disk.f_bavail} * block, uint64_t{disk.f_bfree} * block};
}

uint64_t RoundDown(uint64_t value, uint64_t block) {
  return value / block * block;
}

uint64_t RoundUp(uint64_t value, uint64_t block) {
  return (value + block - 1) / block * block;
}

// Allocates the blocks of `ranges` past `present_end`; false when the file system cannot
// allocate ahead at all. A failure other than that is the disk's answer that it is full.
Result<bool> Allocate(int fd, const std::vector<ByteRange>& ranges, uint64_t present_end,
                      uint64_t block) {
  for (const ByteRange& range : ranges) {
    const uint64_t start = RoundDown(std::max(range.start, RoundUp(present_end, block)), block);
    const uint64_t end = RoundUp(range.end, block);
    if (end <= start) continue;
    const int done = RetryOnEintr([&] {
      return fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start),
                       static_cast<off_t>(end - start));
    });
    if (done == 0) continue;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return false;
    if (errno == ENOSPC || errno == EDQUOT) return Failure{FailureKind::kNoSpace, ""};
    return WriteFailure("could not be written", errno);
  }
  return true;
}

// Gives back blocks allocated past the file's end: a cut to its own length frees them.
void GiveBack(int fd, const struct stat& before) {
  if (ftruncate(fd, before.st_size) != 0) return;
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  futimens(fd, times);
}

}  // namespace

uint64_t RoomNeeded(const std::vector<ByteRange>& ranges, uint64_t present_end, uint64_t block) {
  uint64_t needed = 0;
  uint64_t counted_to = RoundUp(present_end, block);  // blocks below are counted or present
  for (const ByteRange& range : ranges) {
    if (range.end <= range.start) continue;
    const uint64_t start = std::max(RoundDown(range.start, block), counted_to);
    const uint64_t end = RoundUp(range.end, block);
    if (end <= start) continue;
    needed += end - start;
    counted_to = end;
  }
  return needed;
}

Status ReserveRoom(int fd, const std::vector<ByteRange>& ranges, uint64_t present_end,
                   int counted_on) {
  const Result<DiskRoom> before = LookAtDisk(counted_on >= 0 ? counted_on : fd);
  if (!before.ok()) return before.failure();
  const DiskRoom& room = before.value();
  const uint64_t needed = RoomNeeded(ranges, present_end, room.block);
  if (needed == 0) return Success();
  if (needed > room.free_for_users) return NoSpace(needed, room.free_for_users);
  if (counted_on >= 0) return Success();
  // What the users may not take: the reserve, constant while any room is left to them.
  const uint64_t reserve = room.free_blocks - room.free_for_users;

  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
  }
  const Result<bool> allocated = Allocate(fd, ranges, present_end, room.block);
  if (!allocated.ok() && allocated.failure().kind != FailureKind::kNoSpace) {
    GiveBack(fd, status);
    return allocated.failure();
  }
  if (allocated.ok() && !allocated.value()) return Success();  // the count alone decides
  const Result<DiskRoom> after = LookAtDisk(fd);
  // Other edits took the room meanwhile, or ours reached into the reserve (root's would).
  if (!allocated.ok() || !after.ok() || after.value().free_blocks < reserve) {
    GiveBack(fd, status);
    return NoSpace(needed, after.ok() ? after.value().free_for_users : 0);
  }
  // The tests of edits under way at once hold one here, its room taken.
  ReachTestPoint(TestPoint::kRoomTaken, [needed] { return std::to_string(needed); });
  return Success();
}

}  // namespace dkl::tools
