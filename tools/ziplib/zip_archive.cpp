#include "zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>

#include "file_reads.h"
#include "member_bytes.h"
#include "platform/edit_record_form.h"
#include "zip64_field.h"

namespace dkl::tools {
namespace {

constexpr uint64_t kMaxZip64ExtensibleBytes = uint64_t{1} << 20;

Failure Damaged(std::string why) {
  return {FailureKind::kBadArchive, "is damaged (" + why + ")"};
}
Failure Unsupported(std::string what) {
  return {FailureKind::kUnsupported, "is " + what + ", which this program does not rewrite"};
}
Failure Spanned() {
  Failure failure = Unsupported("a spanned archive");
  failure.reason = std::string(refusal_reason::kSpanned);
  return failure;
}

// Reads exactly `count` bytes at `offset`; a file that ends first is a damaged archive.
Status ReadExactly(int fd, uint64_t offset, std::size_t count, std::string& out) {
  std::optional<std::string> bytes = ReadUpTo(fd, offset, count);
  if (!bytes) {
    return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
  }
  if (bytes->size() != count) return Failure{FailureKind::kBadArchive, "is truncated"};
  out = std::move(*bytes);
  return Success();
}

// What a file transfer adds to fill its last block: XMODEM pads with Ctrl-Z, others with NUL.
bool IsTransferPadding(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\x1A' || c == '\0'; });
}

bool HasSignature(std::string_view bytes, std::size_t at, uint32_t signature) {
  return at + 4 <= bytes.size() && GetU32(bytes, at) == signature;
}

// Where the end records put the central directory, and where it must end.
struct DirectoryPlace {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t end = 0;  // the ZIP64 end record, or the end record
};

}  // namespace

Result<Entry> ReadCentralEntry(std::string_view directory, std::size_t at, std::size_t& whole) {
  if (!HasSignature(directory, at, kCentralSignature) ||
      directory.size() - at < kCentralHeaderBytes) {
    return Damaged("the central directory holds fewer members than it counts");
  }
  const std::string_view header = directory.substr(at, kCentralHeaderBytes);
  const std::size_t name_bytes = GetU16(header, kCentralNameLength);
  const std::size_t extra_bytes = GetU16(header, kCentralExtraLength);
  const std::size_t comment_bytes = GetU16(header, kCentralCommentLength);
  whole = kCentralHeaderBytes + name_bytes + extra_bytes + comment_bytes;
  if (whole > directory.size() - at) return Damaged("a central directory entry is cut short");

  Entry entry;
  entry.central_header = std::string(header);
  std::size_t field = at + kCentralHeaderBytes;
  entry.name = std::string(directory.substr(field, name_bytes));
  field += name_bytes;
  entry.extra = std::string(directory.substr(field, extra_bytes));
  field += extra_bytes;
  entry.comment = std::string(directory.substr(field, comment_bytes));
  entry.flags = GetU16(header, kCentralFlags);

  const std::optional<Zip64Values> wide = ReadZip64Values(header, entry.extra);
  if (!wide) return Damaged("a member's ZIP64 field is missing or too short");
  entry.compressed_size = wide->compressed_size.value_or(GetU32(header, kCentralCompressedSize));
  entry.uncompressed_size =
      wide->uncompressed_size.value_or(GetU32(header, kCentralUncompressedSize));
  entry.local_offset = wide->local_offset.value_or(GetU32(header, kCentralLocalOffset));
  const uint32_t start_disk = wide->start_disk.value_or(GetU16(header, kCentralStartDisk));
  if (start_disk != 0) return Spanned();
  return entry;
}

namespace {

// Bytes put before a whole archive (a stub joined to its front) move every record by their
// count: the directory stands that many bytes after where its end record says, and so does the
// first member's local header after where the directory says.
std::optional<uint64_t> BytesBeforeTheArchive(int fd, const DirectoryPlace& place) {
  if (place.size < kCentralHeaderBytes || place.size > place.end) return std::nullopt;
  const uint64_t found_at = place.end - place.size;
  if (found_at <= place.offset) return std::nullopt;
  const uint64_t prefix = found_at - place.offset;
  const std::optional<std::string> entry = ReadUpTo(fd, found_at, kCentralHeaderBytes);
  if (!entry || entry->size() != kCentralHeaderBytes ||
      entry->substr(0, 4) != kCentralSignatureBytes) {
    return std::nullopt;
  }
  const std::optional<std::string> local =
      ReadUpTo(fd, prefix + GetU32(*entry, kCentralLocalOffset), 4);
  if (!local || local->size() != 4 || GetU32(*local, 0) != kLocalSignature) return std::nullopt;
  return prefix;
}

// Reads the directory the end records point to.
Result<Archive> ReadDirectory(int fd, Archive archive, const DirectoryPlace& place) {
  archive.central_offset = place.offset;
  archive.central_size = place.size;
  if (place.offset > place.end || place.end - place.offset != place.size) {
    if (const auto prefix = BytesBeforeTheArchive(fd, place)) {
      return Failure{FailureKind::kBytesBefore,
                     "has " + std::to_string(*prefix) +
                         " bytes before its first member that its offsets do not count"};
    }
    return Damaged("the central directory is not where the end record says");
  }
  // Every entry takes at least its fixed part, so a count beyond that is no real count.
  if (place.entries > place.size / kCentralHeaderBytes) {
    return Damaged("the central directory holds fewer members than it counts");
  }

  std::string directory;
  if (auto read = ReadExactly(fd, place.offset, place.size, directory); !read.ok()) {
    return read.failure();
  }

  std::size_t at = 0;
  archive.entries.reserve(place.entries);
  for (uint64_t i = 0; i < place.entries; ++i) {
    std::size_t whole = 0;
    Result<Entry> entry = ReadCentralEntry(directory, at, whole);
    if (!entry.ok()) return entry.failure();
    if (entry.value().local_offset >= archive.central_offset) {
      return Damaged("a member lies outside the archive's data");
    }
    archive.entries.push_back(std::move(entry.value()));
    at += whole;
  }
  if (at != directory.size()) {
    return Damaged("the central directory holds more than its members");
  }

  archive.data_start = archive.central_offset;
  for (const Entry& entry : archive.entries) {
    archive.data_start = std::min<uint64_t>(archive.data_start, entry.local_offset);
  }
  return archive;
}

// The directory of a plain archive, as its end record gives it.
Result<Archive> ReadPlainDirectory(int fd, Archive archive) {
  const std::string_view record = archive.end_record;
  // A directory split over disks is refused; one whole in this file, under an end record that
  // names a later disk, is read, and checked against the members before any edit.
  if (GetU16(record, kEndDisk) != GetU16(record, kEndDirectoryDisk) ||
      GetU16(record, kEndEntriesOnDisk) != GetU16(record, kEndEntries)) {
    return Spanned();
  }
  archive.disk_numbered = GetU16(record, kEndDisk) != 0;
  const DirectoryPlace place{GetU16(record, kEndEntries), GetU32(record, kEndDirectorySize),
                             GetU32(record, kEndDirectoryOffset), archive.end_offset};
  return ReadDirectory(fd, std::move(archive), place);
}

// The ZIP64 end record the locator before the end record leads to, if it does: a locator is
// only one when its offset holds the ZIP64 end record's signature, with room for the record
// before the locator.
Result<std::optional<uint64_t>> FindZip64EndRecord(int fd, uint64_t end_offset,
                                                   std::string& locator) {
  if (end_offset < kZip64LocatorBytes) return std::optional<uint64_t>();
  const uint64_t locator_offset = end_offset - kZip64LocatorBytes;
  if (auto read = ReadExactly(fd, locator_offset, kZip64LocatorBytes, locator); !read.ok()) {
    return read.failure();
  }
  if (GetU32(locator, 0) != kZip64LocatorSignature) return std::optional<uint64_t>();
  const uint64_t record_offset = GetU64(locator, kLocatorRecordOffset);
  // The record is read whole, so one far before the locator (more extensible data than any
  // writer puts there) is taken for no record rather than read into memory.
  if (record_offset > locator_offset || locator_offset - record_offset < kZip64EndRecordBytes ||
      locator_offset - record_offset > kZip64EndRecordBytes + kMaxZip64ExtensibleBytes) {
    return std::optional<uint64_t>();
  }
  std::string signature;
  if (auto read = ReadExactly(fd, record_offset, 4, signature); !read.ok()) {
    return read.failure();
  }
  if (GetU32(signature, 0) != kZip64EndSignature) return std::optional<uint64_t>();
  return std::optional<uint64_t>(record_offset);
}

// The directory of a ZIP64 archive. The record is taken as the bytes from its offset to the
// locator, so whatever a writer put there (extensible data, padding) is kept.
Result<Archive> ReadZip64Directory(int fd, Archive archive, uint64_t record_offset,
                                   std::string locator) {
  const uint64_t locator_offset = archive.end_offset - kZip64LocatorBytes;
  std::string record;
  if (auto read = ReadExactly(fd, record_offset, locator_offset - record_offset, record);
      !read.ok()) {
    return read.failure();
  }
  if (GetU32(locator, kLocatorRecordDisk) != 0 || GetU32(locator, kLocatorTotalDisks) > 1 ||
      GetU32(record, kZip64EndDisk) != 0 || GetU32(record, kZip64EndDirectoryDisk) != 0 ||
      GetU64(record, kZip64EndEntriesOnDisk) != GetU64(record, kZip64EndEntries)) {
    return Spanned();
  }
  const DirectoryPlace place{GetU64(record, kZip64EndEntries),
                             GetU64(record, kZip64EndDirectorySize),
                             GetU64(record, kZip64EndDirectoryOffset), record_offset};
  archive.zip64_end_record = std::move(record);
  archive.zip64_locator = std::move(locator);
  return ReadDirectory(fd, std::move(archive), place);
}

// Checks one end record candidate and reads the directory it points to. A locator that leads
// to a ZIP64 end record that does not hold up leaves the plain reading to decide.
Result<Archive> ReadFromEndRecord(int fd, Archive archive) {
  std::string locator;
  Result<std::optional<uint64_t>> zip64 = FindZip64EndRecord(fd, archive.end_offset, locator);
  if (!zip64.ok()) return zip64.failure();
  if (!zip64.value()) return ReadPlainDirectory(fd, std::move(archive));
  Result<Archive> wide = ReadZip64Directory(fd, archive, *zip64.value(), std::move(locator));
  if (wide.ok() || wide.failure().kind == FailureKind::kReadFailed) return wide;
  Result<Archive> plain = ReadPlainDirectory(fd, std::move(archive));
  return plain.ok() ? plain : wide;
}

// The first end record from the end of `tail` (the file's last bytes, from `tail_start`) whose
// comment runs to the end of the file or to transfer padding and that points at a sound
// directory, or the read that failed on the way; nothing when there is none.
std::optional<Result<Archive>> FirstSoundEndRecord(int fd, const std::string& tail,
                                                   uint64_t tail_start, uint64_t file_size) {
  for (std::size_t at = tail.size() >= kEndRecordBytes ? tail.size() - kEndRecordBytes + 1 : 0;
       at-- > 0;) {
    if (!HasSignature(tail, at, kEndSignature)) continue;
    const std::size_t comment_end = at + kEndRecordBytes + GetU16(tail, at + kEndCommentLength);
    if (comment_end > tail.size() ||
        !IsTransferPadding(std::string_view(tail).substr(comment_end))) {
      continue;
    }
    Archive candidate;
    candidate.file_size = file_size;
    candidate.end_offset = tail_start + at;
    candidate.end_record = tail.substr(at, kEndRecordBytes);
    candidate.comment = tail.substr(at + kEndRecordBytes, comment_end - at - kEndRecordBytes);
    candidate.trailer = tail.substr(comment_end);
    Result<Archive> archive = ReadFromEndRecord(fd, std::move(candidate));
    if (archive.ok() || archive.failure().kind == FailureKind::kReadFailed) return archive;
  }
  return std::nullopt;
}

}  // namespace

Result<Archive> ReadCentralDirectory(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
  }
  if (!S_ISREG(status.st_mode)) return Failure{FailureKind::kBadArchive, "is not a file"};
  const auto file_size = static_cast<uint64_t>(status.st_size);

  // The end record sits within the last 22 + 65,535 bytes, its comment followed by nothing or
  // by bytes a transfer or a download added. A comment (or those bytes) may itself hold the
  // signature, so each candidate from the end backwards is tried until one points at a sound
  // directory; one whose comment runs past the end of the file is tried last.
  const uint64_t tail_bytes = std::min<uint64_t>(file_size, kEndRecordBytes + kMaxCommentBytes);
  // Most archives end with a short comment or none: the end record the whole window would find
  // first is then in the last block, which alone is read. Only where it is not is the window.
  constexpr uint64_t kLastBlockBytes = 4096;
  if (tail_bytes > kLastBlockBytes) {
    std::string last;
    if (ReadExactly(fd, file_size - kLastBlockBytes, kLastBlockBytes, last).ok()) {
      if (std::optional<Result<Archive>> found =
              FirstSoundEndRecord(fd, last, file_size - kLastBlockBytes, file_size)) {
        return std::move(*found);
      }
    }
  }
  std::string tail;
  if (auto read = ReadExactly(fd, file_size - tail_bytes, tail_bytes, tail); !read.ok()) {
    return read.failure();
  }
  const uint64_t tail_start = file_size - tail_bytes;

  // An end record whose comment runs to the end of the file, or to transfer padding, is
  // preferred: one followed by other bytes may be a copy inside the real comment.
  // The failure told is that of the candidate nearest the end: the likeliest real end record.
  std::optional<Failure> failure;
  std::size_t failure_at = 0;
  auto note_failure = [&](std::size_t at, Failure why) {
    if (!failure || at > failure_at) {
      failure = std::move(why);
      failure_at = at;
    }
  };
  bool signature_seen = false;
  for (const bool any_trailer : {false, true}) {
    for (std::size_t at = tail.size() >= kEndRecordBytes ? tail.size() - kEndRecordBytes + 1 : 0;
         at-- > 0;) {
      if (!HasSignature(tail, at, kEndSignature)) continue;
      signature_seen = true;
      const std::size_t comment_bytes = GetU16(tail, at + kEndCommentLength);
      const std::size_t comment_end = at + kEndRecordBytes + comment_bytes;
      if (comment_end > tail.size()) {
        note_failure(at, Failure{FailureKind::kBadArchive, "is truncated"});
        continue;
      }
      if (IsTransferPadding(std::string_view(tail).substr(comment_end)) == any_trailer) continue;

      Archive candidate;
      candidate.file_size = file_size;
      candidate.end_offset = tail_start + at;
      candidate.end_record = tail.substr(at, kEndRecordBytes);
      candidate.comment = tail.substr(at + kEndRecordBytes, comment_bytes);
      candidate.trailer = tail.substr(comment_end);
      Result<Archive> archive = ReadFromEndRecord(fd, std::move(candidate));
      if (archive.ok()) return archive;
      if (archive.failure().kind == FailureKind::kReadFailed) return archive.failure();
      note_failure(at, archive.failure());
    }
  }
  // Last, an end record whose comment length runs past the end of the file (a transfer that
  // stopped a few bytes short): when the directory under it is sound, that is the archive's
  // only fault, and the bytes that are there are its comment. An edit writes their length.
  for (std::size_t at = tail.size() >= kEndRecordBytes ? tail.size() - kEndRecordBytes + 1 : 0;
       at-- > 0;) {
    if (!HasSignature(tail, at, kEndSignature)) continue;
    if (at + kEndRecordBytes + GetU16(tail, at + kEndCommentLength) <= tail.size()) continue;
    Archive candidate;
    candidate.file_size = file_size;
    candidate.end_offset = tail_start + at;
    candidate.end_record = tail.substr(at, kEndRecordBytes);
    candidate.comment = tail.substr(at + kEndRecordBytes);
    Result<Archive> archive = ReadFromEndRecord(fd, std::move(candidate));
    if (archive.ok() || archive.failure().kind == FailureKind::kReadFailed) return archive;
  }
  if (failure) return *failure;
  std::string head;
  const bool starts_like_zip =
      file_size >= 4 && ReadExactly(fd, 0, 4, head).ok() && GetU32(head, 0) == kLocalSignature;
  if (signature_seen || starts_like_zip) return Failure{FailureKind::kBadArchive, "is truncated"};
  return Failure{FailureKind::kBadArchive, "is not a ZIP archive"};
}

Status ReadLocalHeader(int fd, Entry& entry, uint64_t next) {
  const uint64_t start = entry.local_offset;
  if (start + kLocalHeaderBytes > next) return Damaged("two members overlap");

  if (auto read = ReadExactly(fd, start, kLocalHeaderBytes, entry.local_header); !read.ok()) {
    return read.failure();
  }
  if (GetU32(entry.local_header, 0) != kLocalSignature) {
    return Damaged("a member is not where the central directory says");
  }
  const std::size_t name_bytes = GetU16(entry.local_header, kLocalNameLength);
  const std::size_t extra_bytes = GetU16(entry.local_header, kLocalExtraLength);
  entry.data_offset = start + kLocalHeaderBytes + name_bytes + extra_bytes;
  if (entry.data_offset > next || entry.compressed_size > next - entry.data_offset) {
    return Damaged("two members overlap");
  }

  std::string names_and_extra;
  if (auto read =
          ReadExactly(fd, start + kLocalHeaderBytes, name_bytes + extra_bytes, names_and_extra);
      !read.ok()) {
    return read.failure();
  }
  if (std::string_view(names_and_extra).substr(0, name_bytes) != entry.name) {
    return Damaged("a member's local name differs from its directory entry");
  }
  entry.local_extra = names_and_extra.substr(name_bytes);
  entry.extent_end = next;
  entry.own_end = MemberBytesEnd(fd, entry);
  return Success();
}

Status ReadLocalHeaders(int fd, Archive& archive) {
  std::vector<std::size_t> order(archive.entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return archive.entries[a].local_offset < archive.entries[b].local_offset;
  });

  for (std::size_t k = 0; k < order.size(); ++k) {
    const uint64_t next =
        k + 1 < order.size() ? archive.entries[order[k + 1]].local_offset : archive.central_offset;
    if (Status read = ReadLocalHeader(fd, archive.entries[order[k]], next); !read.ok()) {
      return read;
    }
  }
  archive.locals_read = true;
  return Success();
}

std::size_t CountExtraFields(std::string_view extra, uint16_t id) {
  const std::vector<ExtraFieldPlace> fields = ExtraFieldsOf(extra);
  return static_cast<std::size_t>(std::count_if(
      fields.begin(), fields.end(), [id](const ExtraFieldPlace& f) { return f.id == id; }));
}

std::string RemoveExtraFields(std::string_view extra, uint16_t id) {
  std::string kept;
  std::size_t parsed = 0;
  for (const ExtraFieldPlace& field : ExtraFieldsOf(extra, &parsed)) {
    if (field.id != id) kept.append(extra.substr(field.at, field.end() - field.at));
  }
  kept.append(extra.substr(parsed));
  return kept;
}

}  // namespace dkl::tools
