// The ZIP64 extra field (ID 0x0001) of a member's central header. It holds, in this order and
// only for the header fields that hold their marker (all ones), the 8-byte uncompressed size,
// compressed size and local header offset and the 4-byte starting disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zip_format.h"

namespace dkl::tools {

struct Zip64Values {
  std::optional<uint64_t> uncompressed_size;
  std::optional<uint64_t> compressed_size;
  std::optional<uint64_t> local_offset;
  std::optional<uint32_t> start_disk;
};

// The values that `central_header`'s markers call for, read from `extra`; nullopt when the
// field is missing or too short for them.
std::optional<Zip64Values> ReadZip64Values(std::string_view central_header, std::string_view extra);

// `extra` with the local header offset in its ZIP64 field set to `offset`: written over the one
// stored when the header holds the offset marker, added (and the marker set) when it does not.
// The other bytes of the block stay as they are. False when the field cannot take it.
bool SetZip64LocalOffset(std::string& central_header, std::string& extra, uint64_t offset);

}  // namespace dkl::tools
