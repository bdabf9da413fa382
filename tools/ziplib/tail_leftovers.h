// What a killed tail edit leaves behind, told apart from everything else. Between the last
// member's own bytes and the live central directory, a killed run can leave one or more whole
// tails (central directory entries, ZIP64 records where needed, an end record pointing at its own
// directory, its comment), each followed by nothing but zeros or transfer padding, which the
// live tail supersedes; before them, members that the live tail no longer lists, which the
// killed run deleted. Only such a run, ending exactly where the live directory starts, is a
// leftover; any other bytes there belong to the archive as it came and are kept.
#pragma once

#include <cstdint>
#include <optional>

#include "zip_archive.h"

namespace dkl::tools {

// Where the leftovers of killed runs begin, or nothing when there are none. Reads the last
// member's local header itself; the archive's own local headers need not have been read.
std::optional<uint64_t> FindTailLeftovers(int fd, const Archive& archive);

}  // namespace dkl::tools
