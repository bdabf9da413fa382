#include "tail_edit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive_file.h"
#include "file_writer.h"
#include "free_space.h"
#include "member_bytes.h"
#include "platform/test_points.h"

namespace dkl::tools {
namespace {

// The kill tests stop a run right after a given step is on the disk.
void StepDone(int step) {
  ReachTestPoint(TestPoint::kTailStepDone, [step] { return std::to_string(step); });
}

// The times are set back after the first tail's sync (nothing may stand between its write and
// its sync); every later write sets them back before its own sync.
enum class TimesKept { kBeforeSync, kAfterSync };

Status Sync(int fd, const struct stat& original, TimesKept times = TimesKept::kBeforeSync) {
  if (times == TimesKept::kBeforeSync) KeepFileTimes(fd, original);
  if (fsync(fd) != 0) return WriteFailure("could not be written", errno);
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

Status WriteAt(int fd, std::string_view bytes, uint64_t at) {
  FileWriter out(fd, true, at);
  if (Status written = out.Write(bytes); !written.ok()) return written;
  return out.Flush();
}

// The cut needs no sync of its own: lost at a crash, it leaves the new content with a whole tail
// and zeros after the data, which the next edit recognises and drops.
void Cut(int fd, uint64_t size, const struct stat& original) {
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) KeepFileTimes(fd, original);
}

// Zeros from `from` to `to`: what stood there (the rest of the old tail, deleted members) would
// otherwise keep the run of leftover tails from being recognised after a crash.
Status Clear(int fd, uint64_t from, uint64_t to) {
  if (from >= to) return Success();
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                static_cast<off_t>(to - from)) == 0) {
    return Success();
  }
  if (errno != EOPNOTSUPP && errno != ENOSYS) return WriteFailure("could not be written", errno);
  FileWriter out(fd, true, from);
  const std::string zeros(64 * 1024, '\0');
  for (uint64_t left = to - from; left > 0;) {
    const auto part = static_cast<std::size_t>(std::min<uint64_t>(left, zeros.size()));
    if (Status written = out.Write(std::string_view(zeros).substr(0, part)); !written.ok()) {
      return written;
    }
    left -= part;
  }
  return out.Flush();
}

}  // namespace

std::optional<uint64_t> TailEditStart(const Archive& archive, const ArchiveEdit& edit,
                                      uint64_t replaced_from) {
  std::vector<const Entry*> deleted;
  uint64_t last_kept = 0;
  bool any_kept = false;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const Entry& entry = archive.entries[i];
    const MemberEdit& member = edit.members[i];
    if (!member.keep) {
      deleted.push_back(&entry);
      continue;
    }
    if (member.local_extra && *member.local_extra != entry.local_extra) return std::nullopt;
    last_kept = std::max(last_kept, entry.local_offset);
    any_kept = true;
  }
  if (!any_kept) return std::nullopt;
  // The deleted members go with the old tail only where they fill the bytes before it exactly.
  std::sort(deleted.begin(), deleted.end(),
            [](const Entry* a, const Entry* b) { return a->local_offset > b->local_offset; });
  uint64_t start = replaced_from;
  for (const Entry* entry : deleted) {
    if (entry->local_offset < last_kept || entry->own_end != start) return std::nullopt;
    start = entry->local_offset;
  }
  return start;
}

Status EditTailInPlace(int fd, const Archive& archive, const ArchiveEdit& edit, uint64_t tail_start,
                       const struct stat& original, int preview_of) {
  const std::vector<uint64_t> offsets = PresentOffsets(archive);
  const Result<std::string> final_tail = BuildTail(archive, edit, offsets, tail_start);
  if (!final_tail.ok()) return final_tail.failure();
  const uint64_t final_size = tail_start + final_tail.value().size();
  // Past the end the tail may be longer than in its place: at 4 GiB it needs ZIP64 records.
  const uint64_t first_place = std::max(archive.file_size, final_size);
  const Result<std::string> first_tail = BuildTail(archive, edit, offsets, first_place);
  if (!first_tail.ok()) return first_tail.failure();
  const std::vector<ByteRange> written = {{tail_start, final_size},
                                          {first_place, first_place + first_tail.value().size()}};
  if (Status room = ReserveRoom(fd, written, archive.file_size, preview_of); !room.ok()) {
    return room;
  }

  // When the first tail is written past the end, nothing may stand between its write and its
  // sync: a power cut there may keep the longer file but not what fills it.
  if (Status written = WriteAt(fd, first_tail.value(), first_place);
      !written.ok() || !(written = Sync(fd, original, TimesKept::kAfterSync)).ok()) {
    // Readers still find the old tail at the old end: take back what was added after it.
    if (ftruncate(fd, static_cast<off_t>(archive.file_size)) == 0) Sync(fd, original);
    return written;
  }
  StepDone(1);
  // From here the new content is on the disk. A failure of the steps that follow leaves only
  // bytes that belong to no member, which the next edit drops: the edit itself is done.
  if (WriteAt(fd, final_tail.value(), tail_start).ok() && Clear(fd, final_size, first_place).ok() &&
      Sync(fd, original).ok()) {
    StepDone(2);
    Cut(fd, final_size, original);
    StepDone(3);
  }
  return Success();
}

}  // namespace dkl::tools
