#include "zip_writer.h"

#include <algorithm>
#include <limits>
#include <numeric>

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
  return {FailureKind::kUnsupported, "would need ZIP64 fields, which this program does not write"};
}

bool FitsU16(std::size_t value) {
  return value <= std::numeric_limits<uint16_t>::max();
}
bool FitsU32(uint64_t value) {
  return value < std::numeric_limits<uint32_t>::max();
}

// Readers look for the end record within the last 65,535 bytes after it, so the transfer
// padding is kept only where it still leaves the record findable.
bool KeepsTrailer(const Archive& archive, const std::string& comment) {
  return comment.size() + archive.trailer.size() <= kMaxCommentBytes;
}

}  // namespace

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
      if (Status copied = copy_run(); !copied.ok()) return copied;
      run_start = run_end = entry.extent_end;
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

uint64_t TailBytes(const Archive& archive, const ArchiveEdit& edit) {
  uint64_t bytes = kEndRecordBytes;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const Entry& entry = archive.entries[i];
    const MemberEdit& member = edit.members[i];
    if (!member.keep) continue;
    bytes += kCentralHeaderBytes + entry.name.size() + Chosen(member.extra, entry.extra).size() +
             Chosen(member.comment, entry.comment).size();
  }
  const std::string& comment = Chosen(edit.comment, archive.comment);
  bytes += comment.size();
  if (KeepsTrailer(archive, comment)) bytes += archive.trailer.size();
  return bytes;
}

Status WriteTail(const Archive& archive, const ArchiveEdit& edit,
                 const std::vector<uint64_t>& new_offsets, FileWriter& out) {
  const std::vector<Entry>& entries = archive.entries;
  const uint64_t central_offset = out.position();
  uint16_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    const MemberEdit& member = edit.members[i];
    if (!member.keep) continue;
    const std::string& extra = Chosen(member.extra, entry.extra);
    const std::string& comment = Chosen(member.comment, entry.comment);
    if (!FitsU16(extra.size()) || !FitsU16(comment.size()) || !FitsU32(new_offsets[i])) {
      return TooLarge();
    }
    std::string header = entry.central_header;
    PutU16(header, 30, static_cast<uint16_t>(extra.size()));
    PutU16(header, 32, static_cast<uint16_t>(comment.size()));
    PutU32(header, 42, static_cast<uint32_t>(new_offsets[i]));
    for (std::string_view part : {std::string_view(header), std::string_view(entry.name),
                                  std::string_view(extra), std::string_view(comment)}) {
      if (Status put = out.Write(part); !put.ok()) return put;
    }
    ++kept;
  }
  const uint64_t central_size = out.position() - central_offset;

  const std::string& comment = Chosen(edit.comment, archive.comment);
  if (!FitsU16(comment.size())) {
    return Failure{FailureKind::kBadInput, "comment is longer than 65,535 bytes"};
  }
  if (!FitsU32(central_offset) || !FitsU32(central_size)) return TooLarge();
  std::string end = archive.end_record;
  PutU16(end, 8, kept);
  PutU16(end, 10, kept);
  PutU32(end, 12, static_cast<uint32_t>(central_size));
  PutU32(end, 16, static_cast<uint32_t>(central_offset));
  PutU16(end, 20, static_cast<uint16_t>(comment.size()));
  if (Status put = out.Write(end); !put.ok()) return put;
  if (Status put = out.Write(comment); !put.ok()) return put;
  if (KeepsTrailer(archive, comment)) {
    if (Status put = out.Write(archive.trailer); !put.ok()) return put;
  }
  return out.Flush();
}

}  // namespace dkl::tools
