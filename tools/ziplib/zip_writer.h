// An archive written again with some members left out, some extra fields or comments replaced,
// or a new archive comment. Everything else is carried over byte for byte: the bytes before the
// first member, each kept member's header fields, name, data and descriptor, the order of the
// members both in the file and in the directory, the bytes after the comment where they fit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_writer.h"
#include "platform/posix/result.h"
#include "zip_archive.h"

namespace dkl::tools {

struct MemberEdit {
  bool keep = true;
  std::optional<std::string> extra;        // the central directory's extra block
  std::optional<std::string> local_extra;  // the local header's extra block
  std::optional<std::string> comment;
};

struct ArchiveEdit {
  std::vector<MemberEdit> members;  // one for each entry, in directory order
  std::optional<std::string> comment;

  explicit ArchiveEdit(const Archive& archive) : members(archive.entries.size()) {}
};

// Whether writing `edit` would give anything but the archive's own bytes.
bool ChangesArchive(const Archive& archive, const ArchiveEdit& edit);

// Whether the bytes after the old comment are written after the new one: only where the end
// record stays findable (readers look for it within the last 65,535 bytes after it).
bool KeepsTrailer(const Archive& archive, const ArchiveEdit& edit);

// Writes the edited archive to `out`. ZIP64 records are written where the archive had them or
// where a value needs them; each member's ZIP64 field is kept, its offset brought up to date. The
// archive must have had its local headers read.
Status WriteArchive(int source_fd, const Archive& archive, const ArchiveEdit& edit,
                    FileWriter& out);

// The tail of the edited archive as bytes: its central directory starting at `central_offset`
// with the kept members' headers at `new_offsets` (by directory index), the end records, the
// comment and what is kept after it. An edit that moves no member writes only this, at the end
// of the data; where it lies decides whether ZIP64 records are needed.
Result<std::string> BuildTail(const Archive& archive, const ArchiveEdit& edit,
                              const std::vector<uint64_t>& new_offsets, uint64_t central_offset);

// The tail built for `out`'s position, written there.
Status WriteTail(const Archive& archive, const ArchiveEdit& edit,
                 const std::vector<uint64_t>& new_offsets, FileWriter& out);

}  // namespace dkl::tools
