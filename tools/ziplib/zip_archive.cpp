#include "zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <optional>

namespace dkl::tools {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::size_t kZip64LocatorBytes = 20;

Failure Damaged(std::string why) {
  return {FailureKind::kBadArchive, "is damaged (" + why + ")"};
}
Failure Unsupported(std::string what) {
  return {FailureKind::kUnsupported, "is " + what + ", which this program does not rewrite"};
}

// Reads exactly `count` bytes at `offset`; a file that ends first is a damaged archive.
Status ReadExactly(int fd, uint64_t offset, std::size_t count, std::string& out) {
  out.resize(count);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
    }
    if (got == 0) return Failure{FailureKind::kBadArchive, "is truncated"};
    done += static_cast<std::size_t>(got);
  }
  return Success();
}

// What a file transfer adds to fill its last block: XMODEM pads with Ctrl-Z, others with NUL.
bool IsTransferPadding(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\x1A' || c == '\0'; });
}

bool HasSignature(std::string_view bytes, std::size_t at, uint32_t signature) {
  return at + 4 <= bytes.size() && GetU32(bytes, at) == signature;
}

// Checks one end record candidate and reads the directory it points to.
Result<Archive> ReadFromEndRecord(int fd, uint64_t file_size, uint64_t end_offset,
                                  std::string_view end_record, std::string_view comment) {
  Archive archive;
  archive.file_size = file_size;
  archive.end_offset = end_offset;
  archive.end_record = std::string(end_record);
  archive.comment = std::string(comment);

  const uint16_t this_disk = GetU16(end_record, 4);
  const uint16_t directory_disk = GetU16(end_record, 6);
  const uint16_t entries_here = GetU16(end_record, 8);
  const uint16_t entries_total = GetU16(end_record, 10);
  archive.central_size = GetU32(end_record, 12);
  archive.central_offset = GetU32(end_record, 16);

  if (entries_total == 0xFFFF || archive.central_size == 0xFFFFFFFF ||
      archive.central_offset == 0xFFFFFFFF) {
    return Unsupported("a ZIP64 archive");
  }
  if (this_disk != 0 || directory_disk != 0 || entries_here != entries_total) {
    return Unsupported("a spanned archive");
  }
  if (archive.central_offset + archive.central_size != end_offset) {
    return Damaged("the central directory is not where the end record says");
  }

  std::string directory;
  if (auto read = ReadExactly(fd, archive.central_offset, archive.central_size, directory);
      !read.ok()) {
    return read.failure();
  }

  std::size_t at = 0;
  archive.entries.reserve(entries_total);
  for (uint32_t i = 0; i < entries_total; ++i) {
    if (!HasSignature(directory, at, kCentralSignature) ||
        at + kCentralHeaderBytes > directory.size()) {
      return Damaged("the central directory holds fewer members than it counts");
    }
    const std::string_view header = std::string_view(directory).substr(at, kCentralHeaderBytes);
    const std::size_t name_bytes = GetU16(header, 28);
    const std::size_t extra_bytes = GetU16(header, 30);
    const std::size_t comment_bytes = GetU16(header, 32);
    const std::size_t whole = kCentralHeaderBytes + name_bytes + extra_bytes + comment_bytes;
    if (at + whole > directory.size()) return Damaged("a central directory entry is cut short");

    Entry entry;
    entry.central_header = std::string(header);
    std::size_t field = at + kCentralHeaderBytes;
    entry.name = directory.substr(field, name_bytes);
    field += name_bytes;
    entry.extra = directory.substr(field, extra_bytes);
    field += extra_bytes;
    entry.comment = directory.substr(field, comment_bytes);
    entry.flags = GetU16(header, 8);
    entry.compressed_size = GetU32(header, 20);
    const uint32_t uncompressed_size = GetU32(header, 24);
    const uint16_t start_disk = GetU16(header, 34);
    entry.local_offset = GetU32(header, 42);
    if (entry.compressed_size == 0xFFFFFFFF || uncompressed_size == 0xFFFFFFFF ||
        entry.local_offset == 0xFFFFFFFF || start_disk == 0xFFFF) {
      return Unsupported("a ZIP64 archive");
    }
    if (start_disk != 0) return Unsupported("a spanned archive");
    if (entry.local_offset >= archive.central_offset) {
      return Damaged("a member lies outside the archive's data");
    }
    archive.entries.push_back(std::move(entry));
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

}  // namespace

uint16_t GetU16(std::string_view bytes, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

uint32_t GetU32(std::string_view bytes, std::size_t at) {
  return static_cast<uint32_t>(GetU16(bytes, at)) |
         (static_cast<uint32_t>(GetU16(bytes, at + 2)) << 16);
}

void PutU16(std::string& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& bytes, std::size_t at, uint32_t value) {
  PutU16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  PutU16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

Result<Archive> ReadCentralDirectory(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return Failure{FailureKind::kReadFailed, std::string("cannot be read: ") + strerror(errno)};
  }
  if (!S_ISREG(status.st_mode)) return Failure{FailureKind::kBadArchive, "is not a file"};
  const auto file_size = static_cast<uint64_t>(status.st_size);

  // The end record sits within the last 22 + 65,535 bytes, its comment running to the end of
  // the file or to transfer padding. A comment may itself hold the signature, so each candidate
  // from the end backwards is tried until one points at a sound directory.
  const uint64_t tail_bytes = std::min<uint64_t>(file_size, kEndRecordBytes + kMaxCommentBytes);
  std::string tail;
  if (auto read = ReadExactly(fd, file_size - tail_bytes, tail_bytes, tail); !read.ok()) {
    return read.failure();
  }
  const uint64_t tail_start = file_size - tail_bytes;

  std::optional<Failure> last_failure;
  bool signature_seen = false;
  for (std::size_t at = tail.size() >= kEndRecordBytes ? tail.size() - kEndRecordBytes + 1 : 0;
       at-- > 0;) {
    if (!HasSignature(tail, at, kEndSignature)) continue;
    signature_seen = true;
    const std::size_t comment_bytes = GetU16(tail, at + 20);
    const std::size_t comment_end = at + kEndRecordBytes + comment_bytes;
    if (comment_end > tail.size()) continue;
    const std::string_view trailer = std::string_view(tail).substr(comment_end);
    if (!IsTransferPadding(trailer)) {
      last_failure = Damaged("bytes follow the end record");
      continue;
    }

    const uint64_t end_offset = tail_start + at;
    if (end_offset >= kZip64LocatorBytes) {
      std::string locator;
      if (auto read = ReadExactly(fd, end_offset - kZip64LocatorBytes, 4, locator); !read.ok()) {
        return read.failure();
      }
      if (GetU32(locator, 0) == kZip64LocatorSignature) return Unsupported("a ZIP64 archive");
    }
    const std::string_view record = std::string_view(tail).substr(at, kEndRecordBytes);
    const std::string_view comment =
        std::string_view(tail).substr(at + kEndRecordBytes, comment_bytes);
    Result<Archive> archive = ReadFromEndRecord(fd, file_size, end_offset, record, comment);
    if (archive.ok()) {
      archive.value().trailer = std::string(trailer);
      return archive;
    }
    if (archive.failure().kind == FailureKind::kReadFailed) return archive.failure();
    last_failure = archive.failure();
  }
  if (last_failure) return *last_failure;
  std::string head;
  const bool starts_like_zip =
      file_size >= 4 && ReadExactly(fd, 0, 4, head).ok() && GetU32(head, 0) == kLocalSignature;
  if (signature_seen || starts_like_zip) return Failure{FailureKind::kBadArchive, "is truncated"};
  return Failure{FailureKind::kBadArchive, "is not a ZIP archive"};
}

Status ReadLocalHeaders(int fd, Archive& archive) {
  std::vector<std::size_t> order(archive.entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return archive.entries[a].local_offset < archive.entries[b].local_offset;
  });

  for (std::size_t k = 0; k < order.size(); ++k) {
    Entry& entry = archive.entries[order[k]];
    const uint64_t start = entry.local_offset;
    const uint64_t next =
        k + 1 < order.size() ? archive.entries[order[k + 1]].local_offset : archive.central_offset;
    if (start + kLocalHeaderBytes > next) return Damaged("two members overlap");

    if (auto read = ReadExactly(fd, start, kLocalHeaderBytes, entry.local_header); !read.ok()) {
      return read.failure();
    }
    if (GetU32(entry.local_header, 0) != kLocalSignature) {
      return Damaged("a member is not where the central directory says");
    }
    const std::size_t name_bytes = GetU16(entry.local_header, 26);
    const std::size_t extra_bytes = GetU16(entry.local_header, 28);
    entry.data_offset = start + kLocalHeaderBytes + name_bytes + extra_bytes;
    if (entry.data_offset + entry.compressed_size > next) return Damaged("two members overlap");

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
  }
  archive.locals_read = true;
  return Success();
}

std::size_t CountExtraFields(std::string_view extra, uint16_t id) {
  std::size_t count = 0;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t size = GetU16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (GetU16(extra, at) == id) ++count;
    at += 4 + size;
  }
  return count;
}

std::string RemoveExtraFields(std::string_view extra, uint16_t id) {
  std::string kept;
  std::size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::size_t size = GetU16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (GetU16(extra, at) != id) kept.append(extra.substr(at, 4 + size));
    at += 4 + size;
  }
  kept.append(extra.substr(at));
  return kept;
}

}  // namespace dkl::tools
