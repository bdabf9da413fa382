#include "tail_leftovers.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_reads.h"
#include "member_bytes.h"
#include "zip64_field.h"

namespace dkl::tools {
namespace {

// A leftover tail is no larger than a live one; more than this before the directory is read as
// the archive's own bytes.
constexpr uint64_t kMaxLeftoverBytes = uint64_t{16} << 20;

struct LeftoverTail {
  std::size_t end = 0;  // in the window: after its comment
  std::vector<Entry> entries;
  bool zip64 = false;
};

bool IsPadding(char c) {
  return c == '\0' || c == '\x1A';
}

// A whole tail at `at` of the window (which starts at file offset `base`): entries from `at`,
// then ZIP64 records if any, then an end record whose values describe exactly that directory.
// Each entry read is charged to `budget`: bytes made to look like directories at every offset
// would otherwise cost the square of their length.
std::optional<LeftoverTail> ParseTail(std::string_view window, uint64_t base, std::size_t at,
                                      std::size_t& budget) {
  LeftoverTail tail;
  std::size_t pos = at;
  while (window.substr(pos, kCentralSignatureBytes.size()) == kCentralSignatureBytes) {
    std::size_t whole = 0;
    Result<Entry> entry = ReadCentralEntry(window, pos, whole);
    if (!entry.ok() || whole > budget) return std::nullopt;
    budget -= whole;
    tail.entries.push_back(std::move(entry.value()));
    pos += whole;
  }
  const uint64_t count = tail.entries.size();
  const uint64_t size = pos - at;
  const uint64_t offset = base + at;
  if (count == 0) return std::nullopt;

  bool wide = false;
  if (pos + kZip64EndRecordBytes <= window.size() && GetU32(window, pos) == kZip64EndSignature) {
    const uint64_t record_bytes = GetU64(window, pos + kZip64EndRecordSize) + kZip64EndRecordLead;
    if (record_bytes < kZip64EndRecordBytes || record_bytes > window.size() - pos) {
      return std::nullopt;
    }
    const std::size_t locator = pos + static_cast<std::size_t>(record_bytes);
    if (locator + kZip64LocatorBytes > window.size() ||
        GetU32(window, locator) != kZip64LocatorSignature ||
        GetU64(window, locator + kLocatorRecordOffset) != base + pos ||
        GetU64(window, pos + kZip64EndEntriesOnDisk) != count ||
        GetU64(window, pos + kZip64EndEntries) != count ||
        GetU64(window, pos + kZip64EndDirectorySize) != size ||
        GetU64(window, pos + kZip64EndDirectoryOffset) != offset) {
      return std::nullopt;
    }
    wide = true;
    tail.zip64 = true;
    pos = locator + kZip64LocatorBytes;
  }
  if (pos + kEndRecordBytes > window.size() || GetU32(window, pos) != kEndSignature) {
    return std::nullopt;
  }
  const auto agrees16 = [&](std::size_t field, uint64_t value) {
    const uint16_t stored = GetU16(window, pos + field);
    return stored == value || (wide && stored == kMarker16);
  };
  const auto agrees32 = [&](std::size_t field, uint64_t value) {
    const uint32_t stored = GetU32(window, pos + field);
    return stored == value || (wide && stored == kMarker32);
  };
  if (!agrees16(kEndEntriesOnDisk, count) || !agrees16(kEndEntries, count) ||
      !agrees32(kEndDirectorySize, size) || !agrees32(kEndDirectoryOffset, offset)) {
    return std::nullopt;
  }
  tail.end = pos + kEndRecordBytes + GetU16(window, pos + kEndCommentLength);
  if (tail.end > window.size()) return std::nullopt;
  return tail;
}

// The tails from `at` on, each followed by padding, up to the end of the window; nothing when
// anything else stands between them.
std::optional<std::vector<LeftoverTail>> ParseTailRun(std::string_view window, uint64_t base,
                                                      std::size_t at, std::size_t& budget) {
  std::vector<LeftoverTail> run;
  while (at < window.size()) {
    std::optional<LeftoverTail> tail = ParseTail(window, base, at, budget);
    if (!tail) return std::nullopt;
    at = tail->end;
    while (at < window.size() && IsPadding(window[at])) ++at;
    run.push_back(std::move(*tail));
  }
  return run;
}

// Where the run begins once the members it alone lists are counted in: those must lie after
// every live member and fill the bytes up to the first tail exactly, as a deletion of the last
// members leaves them. Nothing when the run's members do not fit the live archive.
std::optional<uint64_t> RunStart(int fd, const Archive& archive,
                                 const std::vector<LeftoverTail>& run, uint64_t run_offset,
                                 uint64_t live_end) {
  std::set<uint64_t> live;
  for (const Entry& entry : archive.entries) live.insert(entry.local_offset);
  std::vector<Entry> removed;
  std::set<uint64_t> removed_offsets;
  for (const LeftoverTail& tail : run) {
    std::set<uint64_t> listed;
    for (const Entry& entry : tail.entries) {
      listed.insert(entry.local_offset);
      if (live.count(entry.local_offset) == 0 &&
          removed_offsets.insert(entry.local_offset).second) {
        removed.push_back(entry);
      }
    }
    // A superseded tail lists every live member where it still is.
    if (!std::includes(listed.begin(), listed.end(), live.begin(), live.end())) {
      return std::nullopt;
    }
  }
  std::sort(removed.begin(), removed.end(),
            [](const Entry& a, const Entry& b) { return a.local_offset < b.local_offset; });
  uint64_t start = run_offset;
  for (std::size_t k = removed.size(); k-- > 0;) {
    Entry& entry = removed[k];
    if (entry.local_offset < live_end) return std::nullopt;
    if (!ReadLocalHeader(fd, entry, start).ok() || entry.own_end != start) return std::nullopt;
    start = entry.local_offset;
  }
  return start;
}

}  // namespace

std::optional<TailLeftovers> FindTailLeftovers(int fd, const Archive& archive) {
  const std::optional<std::size_t> last_index = LastStoredMember(archive);
  if (!last_index) return std::nullopt;
  Entry last = archive.entries[*last_index];
  if (!ReadLocalHeader(fd, last, archive.central_offset).ok() || !last.own_end) {
    return std::nullopt;
  }
  const uint64_t live_end = *last.own_end;
  const uint64_t directory = archive.central_offset;
  if (live_end >= directory) return std::nullopt;

  const uint64_t base = std::max(live_end, directory - std::min(directory, kMaxLeftoverBytes));
  const auto count = static_cast<std::size_t>(directory - base);
  const std::optional<std::string> read = ReadUpTo(fd, base, count);
  if (!read || read->size() != count) return std::nullopt;
  const std::string& window = *read;
  // The earliest tail that starts a whole run is where the leftovers begin. Real leftovers are
  // read a few times over at most; past that the bytes are taken for the archive's own.
  std::size_t budget = 4 * window.size() + (std::size_t{1} << 20);
  for (std::size_t at = window.find(kCentralSignatureBytes); at != std::string::npos && budget > 0;
       at = window.find(kCentralSignatureBytes, at + 1)) {
    const std::optional<std::vector<LeftoverTail>> run = ParseTailRun(window, base, at, budget);
    if (!run) continue;
    if (const std::optional<uint64_t> start = RunStart(fd, archive, *run, base + at, live_end)) {
      return TailLeftovers{*start, run->front().zip64};
    }
  }
  return std::nullopt;
}

}  // namespace dkl::tools
