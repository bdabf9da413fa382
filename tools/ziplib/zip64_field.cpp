/*
 * Reads the 64-bit values of a central header's ZIP64 field and stores a new local offset there.
 * The field does not say which values it holds; the header's markers do, so both functions work
 * out positions from them. Header and extra block must therefore change together, and a failed set
 * leaves both untouched.
 */
#include "zip64_field.h"

#include <limits>

#include "zip_archive.h"

namespace dkl::tools {
namespace {

std::optional<ExtraFieldPlace> FindZip64Field(std::string_view extra) {
  // The first field with the ID wins, for reading and setting alike.
  for (const ExtraFieldPlace& field : ExtraFieldsOf(extra)) {
    if (field.id == kZip64ExtraId) return field;
  }
  return std::nullopt;
}

constexpr std::size_t kValueBytes = 8;

// Bytes in the field before the offset: one 8-byte value for each size the header marks.
std::size_t OffsetPosition(std::string_view central_header) {
  // With both sizes marked the offset starts at byte 16, with one at byte 8, with none at 0.
  return (GetU32(central_header, kCentralUncompressedSize) == kMarker32 ? kValueBytes : 0) +
         (GetU32(central_header, kCentralCompressedSize) == kMarker32 ? kValueBytes : 0);
}

}  // namespace

std::optional<Zip64Values> ReadZip64Values(std::string_view central_header,
                                           std::string_view extra) {
  const bool wants_uncompressed = GetU32(central_header, kCentralUncompressedSize) == kMarker32;
  const bool wants_compressed = GetU32(central_header, kCentralCompressedSize) == kMarker32;
  const bool wants_offset = GetU32(central_header, kCentralLocalOffset) == kMarker32;
  const bool wants_disk = GetU16(central_header, kCentralStartDisk) == kMarker16;
  Zip64Values values;
  // No markers is a success with nothing set, and ReadCentralEntry then falls back to the header's
  // own values.
  if (!wants_uncompressed && !wants_compressed && !wants_offset && !wants_disk) return values;
  const std::optional<ExtraFieldPlace> field = FindZip64Field(extra);
  if (!field) return std::nullopt;
  std::size_t at = field->data();
  const std::size_t end = field->end();
  // Bounded by the field's end, not the block's, so a short field never takes bytes of the next
  // record. Each call moves `at`, so the calls below must keep the field's order.
  auto take64 = [&](std::optional<uint64_t>& value) {
    if (at + kValueBytes > end) return false;
    value = GetU64(extra, at);
    at += kValueBytes;
    return true;
  };
  if (wants_uncompressed && !take64(values.uncompressed_size)) return std::nullopt;
  if (wants_compressed && !take64(values.compressed_size)) return std::nullopt;
  if (wants_offset && !take64(values.local_offset)) return std::nullopt;
  if (wants_disk) {
    if (at + 4 > end) return std::nullopt;
    values.start_disk = GetU32(extra, at);
  }
  return values;
}

bool SetZip64LocalOffset(std::string& central_header, std::string& extra, uint64_t offset) {
  const std::size_t position = OffsetPosition(central_header);
  std::optional<ExtraFieldPlace> field = FindZip64Field(extra);
  if (GetU32(central_header, kCentralLocalOffset) == kMarker32) {
    if (!field || position + kValueBytes > field->size) return false;
    PutU64(extra, field->data() + position, offset);
    return true;
  }
  constexpr std::size_t kLimit = std::numeric_limits<uint16_t>::max();
  if (!field) {
    const std::size_t added_bytes = kExtraFieldHeaderBytes + kValueBytes;
    // A marked size without a field has no value to put before the offset, so no valid field can
    // be built.
    if (position != 0 || extra.size() + added_bytes > kLimit) return false;
    std::string added(added_bytes, '\0');
    PutU16(added, 0, kZip64ExtraId);
    PutU16(added, kExtraFieldSize, kValueBytes);
    PutU64(added, kExtraFieldHeaderBytes, offset);
    extra += added;
  } else {
    if (position > field->size || field->size + kValueBytes > kLimit ||
        extra.size() + kValueBytes > kLimit) {
      return false;
    }
    std::string value(kValueBytes, '\0');
    PutU64(value, 0, offset);
    // A starting disk stored after this point moves up: a field of 4 bytes with no sizes marked
    // becomes 12, offset first.
    extra.insert(field->data() + position, value);
    PutU16(extra, field->at + kExtraFieldSize, static_cast<uint16_t>(field->size + kValueBytes));
  }
  // Without the marker, ReadZip64Values would skip the offset and misread what follows it.
  PutU32(central_header, kCentralLocalOffset, kMarker32);
  return true;
}

}  // namespace dkl::tools
