// Where a member's own bytes end: its local header, its data and, when its flags say so, the
// data descriptor after the data. Whatever lies between that end and the next header or the
// central directory belongs to no member.
#pragma once

#include <cstdint>
#include <optional>

#include "zip_archive.h"

namespace dkl::tools {

// The end of `entry`'s bytes, read from its local header; nothing when they do not end by
// `limit` or a descriptor the flags announce is not there.
std::optional<uint64_t> MemberBytesEnd(int fd, const Entry& entry, uint64_t limit);

// The directory index of the member stored last in the file; nothing for an empty archive.
std::optional<std::size_t> LastStoredMember(const Archive& archive);

}  // namespace dkl::tools
