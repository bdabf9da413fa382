#include "tail_edit.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "archive_file.h"
#include "file_writer.h"
#include "member_bytes.h"

namespace dkl::tools {
namespace {

Failure WriteFailure(int error) {
  return {FailureKind::kWriteFailed, std::string("could not be written: ") + strerror(error)};
}

bool DeletesAny(const ArchiveEdit& edit) {
  return std::any_of(edit.members.begin(), edit.members.end(),
                     [](const MemberEdit& member) { return !member.keep; });
}

// The kill tests stop a run right after a given step is on the disk.
void StopAfterStepForTests(int step) {
  static const char* const stop_after = std::getenv("DKL_TEST_KILL_AFTER_TAIL_STEP");
  if (stop_after != nullptr && std::string_view(stop_after) == std::to_string(step)) {
    raise(SIGKILL);
  }
}

// When the first tail is written past the end, nothing may stand between its write and its
// sync: a power cut there may keep the longer file but not what fills it. The times are set
// back after that sync; every later write sets them back before its own sync.
enum class TimesKept { kBeforeSync, kAfterSync };

Status Sync(int fd, const struct stat& original, TimesKept times = TimesKept::kBeforeSync) {
  if (times == TimesKept::kBeforeSync) KeepFileTimes(fd, original);
  if (fsync(fd) != 0) return WriteFailure(errno);
  if (times == TimesKept::kAfterSync) KeepFileTimes(fd, original);
  return Success();
}

// The members stay where they are, so the directory keeps their offsets.
std::vector<uint64_t> PresentOffsets(const Archive& archive) {
  std::vector<uint64_t> offsets;
  offsets.reserve(archive.entries.size());
  for (const Entry& entry : archive.entries) offsets.push_back(entry.local_offset);
  return offsets;
}

// Where a tail goes: in the place planned for it by its length (the final place, or before the
// old tail), or past the end of the file, where it overlaps nothing.
enum class TailPlace { kPlanned, kPastTheEnd };

Status WriteSyncedTail(int fd, const Archive& archive, const ArchiveEdit& edit, uint64_t at,
                       const struct stat& original, TailPlace place = TailPlace::kPlanned,
                       TimesKept times = TimesKept::kBeforeSync) {
  FileWriter out(fd, true, at);
  if (Status written = WriteTail(archive, edit, PresentOffsets(archive), out); !written.ok()) {
    return written;
  }
  // A planned place was chosen by this length; a tail of another would overlap the live one.
  // Past the end a tail may be longer: there it may need ZIP64 records its final place does not.
  if (place == TailPlace::kPlanned && out.position() != at + TailBytes(archive, edit)) {
    return Failure{FailureKind::kWriteFailed,
                   "could not be written: its tail is not the size planned"};
  }
  return Sync(fd, original, times);
}

// The cut needs no sync of its own: lost at a crash, it leaves the new content with bytes of no
// member after the data, which the next edit drops.
void Cut(int fd, uint64_t size, const struct stat& original) {
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) KeepFileTimes(fd, original);
}

// Without deletions the bytes between D and the directory belong to no member, so where the
// new tail fits there it may be written while the old one is still the live one.
bool FitsBeforeTheOldTail(const Archive& archive, const ArchiveEdit& edit, uint64_t tail_start) {
  return !DeletesAny(edit) && tail_start + TailBytes(archive, edit) <= archive.central_offset;
}

}  // namespace

std::optional<uint64_t> TailEditStart(int fd, const Archive& archive, const ArchiveEdit& edit) {
  std::optional<std::size_t> last_kept;
  uint64_t first_deleted = UINT64_MAX;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const Entry& entry = archive.entries[i];
    const MemberEdit& member = edit.members[i];
    if (!member.keep) {
      first_deleted = std::min<uint64_t>(first_deleted, entry.local_offset);
      continue;
    }
    if (member.local_extra && *member.local_extra != entry.local_extra) return std::nullopt;
    if (!last_kept || entry.local_offset > archive.entries[*last_kept].local_offset) last_kept = i;
  }
  if (!last_kept) return std::nullopt;
  const Entry& last = archive.entries[*last_kept];
  if (last.local_offset > first_deleted) return std::nullopt;
  return MemberBytesEnd(fd, last, last.extent_end);
}

Status EditTailInPlace(int fd, const Archive& archive, const ArchiveEdit& edit, uint64_t tail_start,
                       const struct stat& original) {
  const uint64_t final_size = tail_start + TailBytes(archive, edit);
  if (FitsBeforeTheOldTail(archive, edit, tail_start)) {
    if (Status written = WriteSyncedTail(fd, archive, edit, tail_start, original); !written.ok()) {
      return written;
    }
    StopAfterStepForTests(2);
    // Here the cut is what makes the new tail the live one: until it is on the disk, a power
    // cut would give the old content back after the edit was reported done.
    if (ftruncate(fd, static_cast<off_t>(final_size)) != 0) return WriteFailure(errno);
    return Sync(fd, original);
  }

  const uint64_t first_place = std::max(archive.file_size, final_size);
  if (Status written = WriteSyncedTail(fd, archive, edit, first_place, original,
                                       TailPlace::kPastTheEnd, TimesKept::kAfterSync);
      !written.ok()) {
    // Readers still find the old tail at the old end: take back what was added after it.
    if (ftruncate(fd, static_cast<off_t>(archive.file_size)) == 0) Sync(fd, original);
    return written;
  }
  StopAfterStepForTests(1);
  // From here the new content is on the disk. A failure of the steps that follow leaves only
  // bytes that belong to no member, which the next edit drops: the edit itself is done.
  if (WriteSyncedTail(fd, archive, edit, tail_start, original).ok()) {
    StopAfterStepForTests(2);
    Cut(fd, final_size, original);
    StopAfterStepForTests(3);
  }
  return Success();
}

}  // namespace dkl::tools
