/*
 * Reads into a string sized for the whole request, then cuts it to what arrived.
 */
#include "file_reads.h"

#include <cerrno>
#include <span>

#include "platform/posix/full_io.h"

namespace dkl::tools {

std::optional<std::string> ReadUpTo(int fd, uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const FullIo got = PreadFull(fd, std::span(reinterpret_cast<uint8_t*>(bytes.data()), count),
                               static_cast<off_t>(offset));
  if (got.error != 0) {
    errno = got.error;
    return std::nullopt;
  }
  // Without this cut, a short read would end in filler zeros.
  bytes.resize(got.done);
  return bytes;
}

}  // namespace dkl::tools
