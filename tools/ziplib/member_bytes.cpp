#include "member_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>

#include "zip64_field.h"

namespace dkl::tools {
namespace {

constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint16_t kDescriptorFlag = 0x0008;
constexpr std::size_t kLongestDescriptorBytes = 24;

// Up to `count` bytes at `offset`; fewer at the end of the file, nothing on a read error.
std::optional<std::string> ReadUpTo(int fd, uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// The local header's compressed size; a marked one comes from its ZIP64 field, where the
// uncompressed size stands first when it is marked too. Nothing when the field is missing.
std::optional<uint64_t> LocalCompressedSize(const Entry& entry, bool& has_zip64) {
  const uint32_t stored = GetU32(entry.local_header, 18);
  const std::string_view extra = entry.local_extra;
  std::size_t at = 0;
  has_zip64 = false;
  for (; at + 4 <= extra.size(); at += 4 + GetU16(extra, at + 2)) {
    if (GetU16(extra, at) == kZip64ExtraId) {
      has_zip64 = true;
      break;
    }
  }
  if (stored != kMarker32) return stored;
  if (!has_zip64) return std::nullopt;
  const std::size_t size = GetU16(extra, at + 2);
  const std::size_t before = GetU32(entry.local_header, 22) == kMarker32 ? 8 : 0;
  if (at + 4 + size > extra.size() || before + 8 > size) return std::nullopt;
  return GetU64(extra, at + 4 + before);
}

struct DescriptorForm {
  bool signed_form = false;
  bool wide = false;  // 8-byte sizes
  std::size_t bytes() const { return (signed_form ? 4 : 0) + 4 + (wide ? 16 : 8); }
};

// How well `bytes` read as a descriptor of this form: 2 when the CRC and both sizes agree with
// the member's, 1 when the CRC and the compressed size do, 0 otherwise.
int Agreement(std::string_view bytes, DescriptorForm form, const Entry& entry, uint64_t data) {
  if (bytes.size() < form.bytes()) return 0;
  std::size_t at = 0;
  if (form.signed_form) {
    if (GetU32(bytes, 0) != kDescriptorSignature) return 0;
    at = 4;
  }
  const uint32_t crc = GetU32(entry.central_header, 16);
  const uint64_t compressed = form.wide ? GetU64(bytes, at + 4) : GetU32(bytes, at + 4);
  const uint64_t uncompressed = form.wide ? GetU64(bytes, at + 12) : GetU32(bytes, at + 8);
  if (GetU32(bytes, at) != crc || compressed != data) return 0;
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
  const bool announced = ((GetU16(entry.local_header, 6) | entry.flags) & kDescriptorFlag) != 0 ||
                         (after->size() >= 4 && GetU32(*after, 0) == kDescriptorSignature);
  if (!announced || data_end == limit) return data_end;
  if (const auto descriptor = DescriptorBytes(*after, entry, data, zip64)) {
    return data_end + *descriptor;
  }
  // A signature without a flag may be where the next bytes happen to start.
  if (((GetU16(entry.local_header, 6) | entry.flags) & kDescriptorFlag) == 0) return data_end;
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
