/*
 * Turns each POSIX read or write into a step for MoveEveryByte, which supplies the loop, the retry
 * and the stop conditions; a step only works out where the remaining bytes begin.
 */
#include "platform/posix/full_io.h"

#include <unistd.h>

namespace dkl {

FullIo ReadFull(int fd, std::span<uint8_t> buffer) {
  return MoveEveryByte(buffer.size(), [&](std::size_t done) {
    return ::read(fd, buffer.data() + done, buffer.size() - done);
  });
}

FullIo PreadFull(int fd, std::span<uint8_t> buffer, off_t offset) {
  return MoveEveryByte(buffer.size(), [&](std::size_t done) {
    // pread does not move the descriptor's position, so the offset advances here: from offset 100
    // with 30 bytes done, the next call reads at 130.
    return ::pread(fd, buffer.data() + done, buffer.size() - done,
                   offset + static_cast<off_t>(done));
  });
}

FullIo WriteFull(int fd, std::span<const uint8_t> data) {
  return MoveEveryByte(data.size(), [&](std::size_t done) {
    return ::write(fd, data.data() + done, data.size() - done);
  });
}

FullIo WriteFull(int fd, std::string_view text) {
  return WriteFull(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

FullIo PwriteFull(int fd, std::span<const uint8_t> data, off_t offset) {
  return MoveEveryByte(data.size(), [&](std::size_t done) {
    return ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
  });
}

}  // namespace dkl
