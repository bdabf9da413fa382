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

struct TailLeftovers {
  uint64_t start = 0;  // where they begin
  // The earliest tail has ZIP64 records: the archive as it was before the killed run. A tail
  // written past 4 GiB by that run has them where the archive itself needs none.
  bool first_zip64 = false;
};

// The leftovers of killed runs, or nothing when there are none. Reads the last member's local
// header itself; the archive's own local headers need not have been read.
std::optional<TailLeftovers> FindTailLeftovers(int fd, const Archive& archive);

}  // namespace dkl::tools
