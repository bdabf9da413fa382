/*
 * Each loop carries on after a partial transfer until the span is used up, a call returns 0, or
 * one fails. Bytes moved before a failure stay counted in the result, so a caller has to look at
 * both the count and the error.
 */
#include "platform/posix/full_io.h"

#include <unistd.h>

namespace dkl {

FullIo ReadFull(int fd, std::span<uint8_t> buffer) {
  FullIo io;
  while (io.done < buffer.size()) {
    const ssize_t count =
        RetryOnEintr([&] { return ::read(fd, buffer.data() + io.done, buffer.size() - io.done); });
    if (count < 0) io.error = errno;
    if (count <= 0) break;
    io.done += static_cast<std::size_t>(count);
  }
  return io;
}

FullIo PreadFull(int fd, std::span<uint8_t> buffer, off_t offset) {
  FullIo io;
  while (io.done < buffer.size()) {
    const ssize_t count = RetryOnEintr([&] {
      // Pointer and file position advance together: with 300 of 1000 bytes read from offset 50,
      // the next call asks for 700 at 350.
      return ::pread(fd, buffer.data() + io.done, buffer.size() - io.done,
                     offset + static_cast<off_t>(io.done));
    });
    if (count < 0) io.error = errno;
    if (count <= 0) break;
    io.done += static_cast<std::size_t>(count);
  }
  return io;
}

FullIo WriteFull(int fd, std::span<const uint8_t> data) {
  FullIo io;
  while (io.done < data.size()) {
    const ssize_t count =
        RetryOnEintr([&] { return ::write(fd, data.data() + io.done, data.size() - io.done); });
    if (count < 0) io.error = errno;
    if (count <= 0) break;
    io.done += static_cast<std::size_t>(count);
  }
  return io;
}

FullIo WriteFull(int fd, std::string_view text) {
  return WriteFull(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

}  // namespace dkl
