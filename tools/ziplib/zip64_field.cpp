#include "zip64_field.h"

#include <limits>

#include "zip_archive.h"

namespace dkl::tools {
namespace {

struct FieldPlace {
  std::size_t data = 0;  // offset of the field's data in the extra block
  std::size_t size = 0;
};

std::optional<FieldPlace> FindZip64Field(std::string_view extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t size = GetU16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (GetU16(extra, at) == kZip64ExtraId) return FieldPlace{at + 4, size};
    at += 4 + size;
  }
  return std::nullopt;
}

// Bytes in the field before the offset: one 8-byte value for each size the header marks.
std::size_t OffsetPosition(std::string_view central_header) {
  return (GetU32(central_header, 24) == kMarker32 ? 8 : 0) +
         (GetU32(central_header, 20) == kMarker32 ? 8 : 0);
}

}  // namespace

std::optional<Zip64Values> ReadZip64Values(std::string_view central_header,
                                           std::string_view extra) {
  const bool wants_uncompressed = GetU32(central_header, 24) == kMarker32;
  const bool wants_compressed = GetU32(central_header, 20) == kMarker32;
  const bool wants_offset = GetU32(central_header, 42) == kMarker32;
  const bool wants_disk = GetU16(central_header, 34) == kMarker16;
  Zip64Values values;
  if (!wants_uncompressed && !wants_compressed && !wants_offset && !wants_disk) return values;
  const std::optional<FieldPlace> field = FindZip64Field(extra);
  if (!field) return std::nullopt;
  std::size_t at = field->data;
  const std::size_t end = field->data + field->size;
  auto take64 = [&](std::optional<uint64_t>& value) {
    if (at + 8 > end) return false;
    value = GetU64(extra, at);
    at += 8;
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
  std::optional<FieldPlace> field = FindZip64Field(extra);
  if (GetU32(central_header, 42) == kMarker32) {
    if (!field || position + 8 > field->size) return false;
    PutU64(extra, field->data + position, offset);
    return true;
  }
  if (!field) {
    if (position != 0 || extra.size() + 12 > std::numeric_limits<uint16_t>::max()) return false;
    std::string added(12, '\0');
    PutU16(added, 0, kZip64ExtraId);
    PutU16(added, 2, 8);
    PutU64(added, 4, offset);
    extra += added;
  } else {
    if (position > field->size || field->size + 8 > std::numeric_limits<uint16_t>::max() ||
        extra.size() + 8 > std::numeric_limits<uint16_t>::max()) {
      return false;
    }
    std::string value(8, '\0');
    PutU64(value, 0, offset);
    extra.insert(field->data + position, value);
    PutU16(extra, field->data - 2, static_cast<uint16_t>(field->size + 8));
  }
  PutU32(central_header, 42, kMarker32);
  return true;
}

}  // namespace dkl::tools
