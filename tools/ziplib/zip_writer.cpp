#include "zip_writer.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>

#include "zip64_field.h"

namespace dkl::tools {
namespace {

template <typename T>
const T& Chosen(const std::optional<T>& replacement, const T& original) {
  return replacement ? *replacement : original;
}

bool Differs(const std::optional<std::string>& replacement, const std::string& original) {
  return replacement && *replacement != original;
}

Failure TooLarge() {
  return {FailureKind::kUnsupported, "would need a header field longer than 65,535 bytes"};
}

constexpr std::string_view kEndSignatureBytes("PK\x05\x06", 4);

bool FitsU16(std::size_t value) {
  return value <= std::numeric_limits<uint16_t>::max();
}
bool FitsU32(uint64_t value) {
  return value < std::numeric_limits<uint32_t>::max();
}

struct DirectoryPlace {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
};

// The directory as the archive's own end records give it.
DirectoryPlace OldPlace(const Archive& archive) {
  return {archive.entries.size(), archive.central_size, archive.central_offset};
}

// The ZIP64 end record and locator: the archive's own with new values where they changed, or
// new ones.
std::string Zip64Records(const Archive& archive, const DirectoryPlace& place,
                         uint64_t record_offset) {
  std::string record = archive.zip64_end_record;
  std::string locator = archive.zip64_locator;
  const DirectoryPlace old = OldPlace(archive);
  const bool fresh = !archive.zip64();
  if (fresh) {
    record.assign(kZip64EndRecordBytes, '\0');
    PutU32(record, 0, 0x06064b50);
    PutU64(record, 4, kZip64EndRecordBytes - 12);
    PutU16(record, 12, 45);  // made by and needed: version 4.5, the first with ZIP64
    PutU16(record, 14, 45);
    locator.assign(kZip64LocatorBytes, '\0');
    PutU32(locator, 0, 0x07064b50);
    PutU32(locator, 16, 1);
  }
  // A field keeps its stored bytes where its value stays, whatever a writer put there.
  auto put = [&](std::string& bytes, std::size_t at, uint64_t value, uint64_t old_value) {
    if (fresh || value != old_value) PutU64(bytes, at, value);
  };
  put(record, 24, place.entries, old.entries);
  put(record, 32, place.entries, old.entries);
  put(record, 40, place.size, old.size);
  put(record, 48, place.offset, old.offset);
  put(locator, 8, record_offset, fresh ? 0 : GetU64(archive.zip64_locator, 8));
  return record + locator;
}

// The end record, after the ZIP64 ones where the archive has them or a value needs them. A field
// whose value stays keeps its stored bytes; one that changes holds its marker where it held one
// or where the value does not fit.
std::string EndRecords(const Archive& archive, const DirectoryPlace& place, uint64_t records_offset,
                       const std::string& comment) {
  const bool wide = archive.zip64() || place.entries >= kMarker16 || !FitsU32(place.size) ||
                    !FitsU32(place.offset);
  const DirectoryPlace old = OldPlace(archive);
  std::string end = archive.end_record;
  auto put16 = [&](std::size_t at, uint64_t value, uint64_t old_value) {
    if (value == old_value && (wide || GetU16(archive.end_record, at) == value)) return;
    const bool marked = wide && (GetU16(archive.end_record, at) == kMarker16 || value >= kMarker16);
    PutU16(end, at, marked ? kMarker16 : static_cast<uint16_t>(value));
  };
  auto put32 = [&](std::size_t at, uint64_t value, uint64_t old_value) {
    if (value == old_value && (wide || GetU32(archive.end_record, at) == value)) return;
    const bool marked = wide && (GetU32(archive.end_record, at) == kMarker32 || !FitsU32(value));
    PutU32(end, at, marked ? kMarker32 : static_cast<uint32_t>(value));
  };
  put16(8, place.entries, old.entries);
  put16(10, place.entries, old.entries);
  put32(12, place.size, old.size);
  put32(16, place.offset, old.offset);
  PutU16(end, 20, static_cast<uint16_t>(comment.size()));
  return wide ? Zip64Records(archive, place, records_offset) + end : end;
}

// Whether the bytes after the end record (the comment and what follows it), from `offset` to the
// end of the file, hold an end record a reader could take for the archive's own: one with its
// comment inside the file that points at a directory ending where it starts, or that a ZIP64
// locator comes before.
bool HoldsLiveEndRecord(std::string_view bytes, uint64_t offset) {
  for (std::size_t at = bytes.find(kEndSignatureBytes); at != std::string_view::npos;
       at = bytes.find(kEndSignatureBytes, at + 1)) {
    if (at + kEndRecordBytes > bytes.size()) break;
    if (at + kEndRecordBytes + GetU16(bytes, at + 20) > bytes.size()) continue;
    const uint64_t directory_end = uint64_t{GetU32(bytes, at + 16)} + GetU32(bytes, at + 12);
    if (directory_end == offset + at) return true;
    if (at >= kZip64LocatorBytes && GetU32(bytes, at - kZip64LocatorBytes) == 0x07064b50) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool KeepsTrailer(const Archive& archive, const ArchiveEdit& edit) {
  const std::string& comment = Chosen(edit.comment, archive.comment);
  if (comment.size() + archive.trailer.size() > kMaxCommentBytes) return false;
  // Some readers take the last signature they find for the end record, whatever follows it.
  const std::string joint =
      comment.substr(comment.size() - std::min<std::size_t>(comment.size(), 3)) + archive.trailer;
  return joint.find(kEndSignatureBytes) == std::string::npos;
}

bool ChangesArchive(const Archive& archive, const ArchiveEdit& edit) {
  if (Differs(edit.comment, archive.comment)) return true;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const MemberEdit& member = edit.members[i];
    const Entry& entry = archive.entries[i];
    if (!member.keep || Differs(member.extra, entry.extra) ||
        Differs(member.local_extra, entry.local_extra) || Differs(member.comment, entry.comment)) {
      return true;
    }
  }
  return false;
}

Status WriteArchive(int source_fd, const Archive& archive, const ArchiveEdit& edit,
                    FileWriter& out) {
  const std::vector<Entry>& entries = archive.entries;
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].local_offset < entries[b].local_offset;
  });

  // Members whose local header stays as it is are copied whole, and neighbours of such members
  // in one go, so a rewrite is a few large copies.
  std::vector<uint64_t> new_offsets(entries.size(), 0);
  uint64_t run_start = 0;
  uint64_t run_end = archive.data_start;
  auto copy_run = [&]() -> Status {
    if (run_end == run_start) return Success();
    return out.CopyFrom(source_fd, run_start, run_end - run_start);
  };

  for (const std::size_t i : order) {
    const Entry& entry = entries[i];
    const MemberEdit& member = edit.members[i];
    if (!member.keep) {
      // Its own bytes go; whatever follows them up to the next header stays.
      if (!entry.own_end) return Failure{FailureKind::kUnsupported, "has a member of no known end"};
      if (Status copied = copy_run(); !copied.ok()) return copied;
      run_start = *entry.own_end;
      run_end = entry.extent_end;
      continue;
    }
    new_offsets[i] = out.position() + (run_end - run_start);
    if (!Differs(member.local_extra, entry.local_extra)) {
      if (run_end != entry.local_offset) {
        if (Status copied = copy_run(); !copied.ok()) return copied;
        run_start = entry.local_offset;
      }
      run_end = entry.extent_end;
      continue;
    }
    if (Status copied = copy_run(); !copied.ok()) return copied;
    const std::string& local_extra = *member.local_extra;
    if (!FitsU16(local_extra.size())) return TooLarge();
    std::string header = entry.local_header;
    PutU16(header, 28, static_cast<uint16_t>(local_extra.size()));
    if (Status put = out.Write(header); !put.ok()) return put;
    if (Status put = out.Write(entry.name); !put.ok()) return put;
    if (Status put = out.Write(local_extra); !put.ok()) return put;
    run_start = entry.data_offset;
    run_end = entry.extent_end;
  }
  if (Status copied = copy_run(); !copied.ok()) return copied;
  return WriteTail(archive, edit, new_offsets, out);
}

namespace {

// The tail of the edited archive, part by part, to `write`: the central directory starting at
// `central_offset`, the end records, the comment and what is kept after it.
Status EmitTail(const Archive& archive, const ArchiveEdit& edit,
                const std::vector<uint64_t>& new_offsets, uint64_t central_offset,
                const std::function<Status(std::string_view)>& write) {
  const std::vector<Entry>& entries = archive.entries;
  uint64_t written = 0;
  const auto put = [&](std::string_view part) {
    written += part.size();
    return write(part);
  };
  uint64_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const MemberEdit& member = edit.members[i];
    if (!member.keep) continue;
    std::string extra = Chosen(member.extra, entry.extra);
    const std::string& comment = Chosen(member.comment, entry.comment);
    std::string header = entry.central_header;
    if (GetU32(header, 42) == kMarker32 || !FitsU32(new_offsets[i])) {
      if (!SetZip64LocalOffset(header, extra, new_offsets[i])) return TooLarge();
    } else {
      PutU32(header, 42, static_cast<uint32_t>(new_offsets[i]));
    }
    if (!FitsU16(extra.size()) || !FitsU16(comment.size())) return TooLarge();
    PutU16(header, 30, static_cast<uint16_t>(extra.size()));
    PutU16(header, 32, static_cast<uint16_t>(comment.size()));
    for (std::string_view part : {std::string_view(header), std::string_view(entry.name),
                                  std::string_view(extra), std::string_view(comment)}) {
      if (Status done = put(part); !done.ok()) return done;
    }
    ++kept;
  }
  const uint64_t central_size = written;

  const std::string& comment = Chosen(edit.comment, archive.comment);
  if (!FitsU16(comment.size())) {
    return Failure{FailureKind::kBadInput, "comment is longer than 65,535 bytes"};
  }
  const DirectoryPlace place{kept, central_size, central_offset};
  const uint64_t records_offset = central_offset + central_size;
  const std::string records = EndRecords(archive, place, records_offset, comment);
  const std::string after_records = comment + (KeepsTrailer(archive, edit) ? archive.trailer : "");
  if (HoldsLiveEndRecord(after_records, records_offset + records.size())) {
    return Failure{FailureKind::kBadInput,
                   "comment holds an end record that would hide the archive's own"};
  }
  if (Status done = put(records); !done.ok()) return done;
  return put(after_records);
}

}  // namespace

Status WriteTail(const Archive& archive, const ArchiveEdit& edit,
                 const std::vector<uint64_t>& new_offsets, FileWriter& out) {
  const Status emitted = EmitTail(archive, edit, new_offsets, out.position(),
                                  [&](std::string_view part) { return out.Write(part); });
  if (!emitted.ok()) return emitted;
  return out.Flush();
}

uint64_t TailBytes(const Archive& archive, const ArchiveEdit& edit, uint64_t central_offset) {
  // Members keep their places in an edit of the tail.
  std::vector<uint64_t> offsets;
  offsets.reserve(archive.entries.size());
  for (const Entry& entry : archive.entries) offsets.push_back(entry.local_offset);
  uint64_t bytes = 0;
  EmitTail(archive, edit, offsets, central_offset, [&](std::string_view part) {
    bytes += part.size();
    return Success();
  });
  return bytes;
}

}  // namespace dkl::tools
