/*
 * Converts integers to and from little-endian bytes, building the wider widths on the 16-bit pair,
 * and walks extra blocks with the same reads.
 */
#include "zip_format.h"

namespace dkl::tools {

uint16_t GetU16(std::string_view bytes, std::size_t at) {
  // The uint8_t casts keep a signed char from sign-extending over the other byte. The index is not
  // checked: at + 1 must lie inside bytes.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

uint32_t GetU32(std::string_view bytes, std::size_t at) {
  return static_cast<uint32_t>(GetU16(bytes, at)) |
         (static_cast<uint32_t>(GetU16(bytes, at + 2)) << 16);
}

uint64_t GetU64(std::string_view bytes, std::size_t at) {
  return static_cast<uint64_t>(GetU32(bytes, at)) |
         (static_cast<uint64_t>(GetU32(bytes, at + 4)) << 32);
}

// Overwrites in place and never grows the string, so both bytes must already exist.
void PutU16(std::string& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutU32(std::string& bytes, std::size_t at, uint32_t value) {
  PutU16(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
  PutU16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

void PutU64(std::string& bytes, std::size_t at, uint64_t value) {
  PutU32(bytes, at, static_cast<uint32_t>(value & 0xFFFFFFFF));
  PutU32(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

std::vector<ExtraFieldPlace> ExtraFieldsOf(std::string_view extra, std::size_t* parsed) {
  std::vector<ExtraFieldPlace> fields;
  std::size_t at = 0;
  // In a 10-byte block, a first field of size 4 ends at 8; the 2 bytes left cannot hold a header,
  // so parsed is 8.
  while (at + kExtraFieldHeaderBytes <= extra.size()) {
    const ExtraFieldPlace field{GetU16(extra, at), at, GetU16(extra, at + kExtraFieldSize)};
    if (field.end() > extra.size()) break;
    fields.push_back(field);
    // Moves at least the 4 header bytes, so a field without data cannot stall the loop.
    at = field.end();
  }
  if (parsed != nullptr) *parsed = at;
  return fields;
}

}  // namespace dkl::tools
