// Where a member's own bytes end: its local header, its data and its data descriptor. The data
// runs as far as any honest reading of the two headers allows (the larger of the local and the
// central compressed size), and a descriptor follows where either header's flags announce one
// or its signature stands there. Whatever lies from that end to the next header or the central
// directory belongs to no record, and an edit keeps it where it is.
#pragma once

#include <cstdint>
#include <optional>

#include "zip_archive.h"

namespace dkl::tools {

// The end of `entry`'s bytes, from its local header (read into the entry) and, where there is
// one, its descriptor. Nothing when they do not end by the entry's extent_end, or when a
// descriptor the flags announce cannot be told apart from what follows.
std::optional<uint64_t> MemberBytesEnd(int fd, const Entry& entry);

// The directory index of the member stored last in the file; nothing for an empty archive.
std::optional<std::size_t> LastStoredMember(const Archive& archive);

}  // namespace dkl::tools
