#include "member_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace dkl::tools {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint16_t kDescriptorFlag = 0x0008;
constexpr uint16_t kZip64FieldId = 0x0001;
constexpr std::size_t kSignedDescriptorBytes = 16;
constexpr std::size_t kPlainDescriptorBytes = 12;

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

}  // namespace

std::optional<uint64_t> MemberBytesEnd(int fd, const Entry& entry, uint64_t limit) {
  const auto header = ReadUpTo(fd, entry.local_offset, kLocalHeaderBytes);
  if (!header || header->size() != kLocalHeaderBytes || GetU32(*header, 0) != kLocalSignature) {
    return std::nullopt;
  }
  const std::size_t name_bytes = GetU16(*header, 26);
  const std::size_t extra_bytes = GetU16(*header, 28);
  const uint64_t data_end = uint64_t{entry.local_offset} + kLocalHeaderBytes + name_bytes +
                            extra_bytes + entry.compressed_size;
  if (data_end > limit) return std::nullopt;
  if ((entry.flags & kDescriptorFlag) == 0) return data_end;

  // With ZIP64 sizes the descriptor's sizes take eight bytes each: not a form told apart here.
  const auto extra =
      ReadUpTo(fd, uint64_t{entry.local_offset} + kLocalHeaderBytes + name_bytes, extra_bytes);
  if (!extra || extra->size() != extra_bytes || CountExtraFields(*extra, kZip64FieldId) > 0) {
    return std::nullopt;
  }

  // The descriptor repeats the CRC and the compressed size, with or without its signature.
  const uint32_t crc = GetU32(entry.central_header, 16);
  const auto descriptor = ReadUpTo(
      fd, data_end,
      static_cast<std::size_t>(std::min<uint64_t>(kSignedDescriptorBytes, limit - data_end)));
  if (!descriptor) return std::nullopt;
  const std::string_view bytes = *descriptor;
  if (bytes.size() >= kSignedDescriptorBytes && GetU32(bytes, 0) == kDescriptorSignature &&
      GetU32(bytes, 4) == crc && GetU32(bytes, 8) == entry.compressed_size) {
    return data_end + kSignedDescriptorBytes;
  }
  if (bytes.size() >= kPlainDescriptorBytes && GetU32(bytes, 0) == crc &&
      GetU32(bytes, 4) == entry.compressed_size) {
    return data_end + kPlainDescriptorBytes;
  }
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
