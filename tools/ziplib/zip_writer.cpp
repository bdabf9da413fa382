#include "zip_writer.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "platform/edit_record_form.h"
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
    PutU32(record, 0, kZip64EndSignature);
    PutU64(record, kZip64EndRecordSize, kZip64EndRecordBytes - kZip64EndRecordLead);
    PutU16(record, kZip64EndMadeBy, kZip64Version);
    PutU16(record, kZip64EndNeeded, kZip64Version);
    locator.assign(kZip64LocatorBytes, '\0');
    PutU32(locator, 0, kZip64LocatorSignature);
    PutU32(locator, kLocatorTotalDisks, 1);
  }
  // A field keeps its stored bytes where its value stays, whatever a writer put there.
  auto put = [&](std::string& bytes, std::size_t at, uint64_t value, uint64_t old_value) {
    if (fresh || value != old_value) PutU64(bytes, at, value);
  };
  put(record, kZip64EndEntriesOnDisk, place.entries, old.entries);
  put(record, kZip64EndEntries, place.entries, old.entries);
  put(record, kZip64EndDirectorySize, place.size, old.size);
  put(record, kZip64EndDirectoryOffset, place.offset, old.offset);
  put(locator, kLocatorRecordOffset, record_offset,
      fresh ? 0 : GetU64(archive.zip64_locator, kLocatorRecordOffset));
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
  put16(kEndEntriesOnDisk, place.entries, old.entries);
  put16(kEndEntries, place.entries, old.entries);
  put32(kEndDirectorySize, place.size, old.size);
  put32(kEndDirectoryOffset, place.offset, old.offset);
  PutU16(end, kEndCommentLength, static_cast<uint16_t>(comment.size()));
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
    if (at + kEndRecordBytes + GetU16(bytes, at + kEndCommentLength) > bytes.size()) continue;
    const uint64_t directory_end =
        uint64_t{GetU32(bytes, at + kEndDirectoryOffset)} + GetU32(bytes, at + kEndDirectorySize);
    if (directory_end == offset + at) return true;
    if (at >= kZip64LocatorBytes &&
        GetU32(bytes, at - kZip64LocatorBytes) == kZip64LocatorSignature) {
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
      comment.substr(comment.size() - std::min(comment.size(), kEndSignatureBytes.size() - 1)) +
      archive.trailer;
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
    PutU16(header, kLocalExtraLength, static_cast<uint16_t>(local_extra.size()));
    if (Status put = out.Write(header); !put.ok()) return put;
    if (Status put = out.Write(entry.name); !put.ok()) return put;
    if (Status put = out.Write(local_extra); !put.ok()) return put;
    run_start = entry.data_offset;
    run_end = entry.extent_end;
  }
  if (Status copied = copy_run(); !copied.ok()) return copied;
  return WriteTail(archive, edit, new_offsets, out);
}

Result<std::string> BuildTail(const Archive& archive, const ArchiveEdit& edit,
                              const std::vector<uint64_t>& new_offsets, uint64_t central_offset) {
  const std::vector<Entry>& entries = archive.entries;
  std::string tail;
  uint64_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const MemberEdit& member = edit.members[i];
    if (!member.keep) continue;
    std::string extra = Chosen(member.extra, entry.extra);
    const std::string& comment = Chosen(member.comment, entry.comment);
    std::string header = entry.central_header;
    if (GetU32(header, kCentralLocalOffset) == kMarker32 || !FitsU32(new_offsets[i])) {
      if (!SetZip64LocalOffset(header, extra, new_offsets[i])) return TooLarge();
    } else {
      PutU32(header, kCentralLocalOffset, static_cast<uint32_t>(new_offsets[i]));
    }
    if (!FitsU16(extra.size()) || !FitsU16(comment.size())) return TooLarge();
    PutU16(header, kCentralExtraLength, static_cast<uint16_t>(extra.size()));
    PutU16(header, kCentralCommentLength, static_cast<uint16_t>(comment.size()));
    tail += header;
    tail += entry.name;
    tail += extra;
    tail += comment;
    ++kept;
  }

  const std::string& comment = Chosen(edit.comment, archive.comment);
  if (!FitsU16(comment.size())) {
    return Failure{FailureKind::kBadInput, "comment is longer than 65,535 bytes"};
  }
  const DirectoryPlace place{kept, tail.size(), central_offset};
  const uint64_t records_offset = central_offset + tail.size();
  const std::string records = EndRecords(archive, place, records_offset, comment);
  const std::string after_records = comment + (KeepsTrailer(archive, edit) ? archive.trailer : "");
  if (HoldsLiveEndRecord(after_records, records_offset + records.size())) {
    return Failure{FailureKind::kBadInput,
                   "comment holds an end record that would hide the archive's own",
                   std::string(refusal_reason::kCommentEndRecord)};
  }
  return tail + records + after_records;
}

Status WriteTail(const Archive& archive, const ArchiveEdit& edit,
                 const std::vector<uint64_t>& new_offsets, FileWriter& out) {
  const Result<std::string> tail = BuildTail(archive, edit, new_offsets, out.position());
  if (!tail.ok()) return tail.failure();
  if (Status written = out.Write(tail.value()); !written.ok()) return written;
  return out.Flush();
}

}  // namespace dkl::tools
