#include "member_bytes.h"

#include <algorithm>
#include <array>
#include <string>

#include "file_reads.h"
#include "zip64_field.h"

namespace dkl::tools {
namespace {

// The local header's compressed size; a marked one comes from its ZIP64 field, where the
// uncompressed size stands first when it is marked too. Nothing when the field is missing.
std::optional<uint64_t> LocalCompressedSize(const Entry& entry, bool& has_zip64) {
  const uint32_t stored = GetU32(entry.local_header, kLocalCompressedSize);
  const std::string_view extra = entry.local_extra;
  std::optional<ExtraFieldPlace> zip64;
  for (const ExtraFieldPlace& field : ExtraFieldsOf(extra)) {
    if (field.id == kZip64ExtraId) {
      zip64 = field;
      break;
    }
  }
  has_zip64 = zip64.has_value();
  if (stored != kMarker32) return stored;
  if (!zip64) return std::nullopt;
  // Local ZIP64 fields hold 8-byte values, the uncompressed size first where it is marked.
  const std::size_t before =
      GetU32(entry.local_header, kLocalUncompressedSize) == kMarker32 ? 8 : 0;
  if (before + 8 > zip64->size) return std::nullopt;
  return GetU64(extra, zip64->data() + before);
}

struct DescriptorForm {
  bool signed_form = false;
  bool wide = false;  // 8-byte sizes
  std::size_t size_bytes() const { return wide ? 8 : 4; }
  std::size_t start() const { return signed_form ? kDescriptorSignatureBytes : 0; }
  std::size_t bytes() const { return start() + kDescriptorCompressedSize + 2 * size_bytes(); }
};

// How well `bytes` read as a descriptor of this form: 2 when the CRC and both sizes agree with
// the member's, 1 when the CRC and the compressed size do, 0 otherwise.
int Agreement(std::string_view bytes, DescriptorForm form, const Entry& entry, uint64_t data) {
  if (bytes.size() < form.bytes()) return 0;
  if (form.signed_form && GetU32(bytes, 0) != kDescriptorSignature) return 0;
  const std::size_t sizes = form.start() + kDescriptorCompressedSize;
  const auto size_at = [&](std::size_t at) -> uint64_t {
    return form.wide ? GetU64(bytes, at) : GetU32(bytes, at);
  };
  const uint32_t crc = GetU32(entry.central_header, kCentralCrc);
  if (GetU32(bytes, form.start() + kDescriptorCrc) != crc || size_at(sizes) != data) return 0;
  const uint64_t uncompressed = size_at(sizes + form.size_bytes());
  return uncompressed == entry.uncompressed_size ? 2 : 1;
}

// The length of the descriptor at the start of `bytes`, or nothing. Forms with 8-byte sizes go
// first where the member has a ZIP64 field, as its writer then wrote them.
std::optional<std::size_t> DescriptorBytes(std::string_view bytes, const Entry& entry,
                                           uint64_t data, bool zip64) {
  std::array<DescriptorForm, 4> forms = {
      {{true, zip64}, {false, zip64}, {true, !zip64}, {false, !zip64}}};
  for (const int wanted : {2, 1}) {
    for (const DescriptorForm form : forms) {
      if (Agreement(bytes, form, entry, data) >= wanted) return form.bytes();
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> MemberBytesEnd(int fd, const Entry& entry) {
  bool zip64 = false;
  const std::optional<uint64_t> local_size = LocalCompressedSize(entry, zip64);
  const uint64_t data = std::max(local_size.value_or(0), entry.compressed_size);
  const uint64_t limit = entry.extent_end;
  if (entry.data_offset > limit || data > limit - entry.data_offset) return std::nullopt;
  const uint64_t data_end = entry.data_offset + data;

  const auto after = ReadUpTo(
      fd, data_end,
      static_cast<std::size_t>(std::min<uint64_t>(kLongestDescriptorBytes, limit - data_end)));
  if (!after) return std::nullopt;
  const bool flagged =
      ((GetU16(entry.local_header, kLocalFlags) | entry.flags) & kDescriptorFlag) != 0;
  const bool announced = flagged || (after->size() >= kDescriptorSignatureBytes &&
                                     GetU32(*after, 0) == kDescriptorSignature);
  if (!announced || data_end == limit) return data_end;
  if (const auto descriptor = DescriptorBytes(*after, entry, data, zip64)) {
    return data_end + *descriptor;
  }
  // A signature without a flag may be where the next bytes happen to start.
  if (!flagged) return data_end;
  return std::nullopt;
}

std::optional<std::size_t> LastStoredMember(const Archive& archive) {
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    if (!last || archive.entries[i].local_offset > archive.entries[*last].local_offset) last = i;
  }
  return last;
}

}  // namespace dkl::tools
