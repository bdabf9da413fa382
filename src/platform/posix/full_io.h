// Reads and writes that move every byte they can, and the one rule for calls a signal
// interrupts: a call that stopped with EINTR before doing anything is made again at once. close
// is never made again: Linux has closed the descriptor even when it reports EINTR, and a second
// close could close one that another part of the program has opened meanwhile.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace dkl {

// Makes the call again for as long as it fails with EINTR; its result otherwise.
template <typename Call>
auto RetryOnEintr(Call&& call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// How far a full read or write came: the bytes moved, and the errno of the failure that stopped
// it (0 when it stopped at the end of the file, or at a write that took nothing).
struct FullIo {
  std::size_t done = 0;
  int error = 0;
};

// Makes `step(done)` move the bytes from `done` on until all `total` are moved, a step fails (its
// errno kept) or moves nothing; a step is one read or write, made again on EINTR.
template <typename Step>
FullIo MoveEveryByte(std::size_t total, Step&& step) {
  FullIo io;
  while (io.done < total) {
    const ssize_t count = RetryOnEintr([&] { return step(io.done); });
    if (count < 0) io.error = errno;
    if (count <= 0) break;
    io.done += static_cast<std::size_t>(count);
  }
  return io;
}

// Reads until the buffer is full, the file ends or a read fails.
FullIo ReadFull(int fd, std::span<uint8_t> buffer);
// The same at a position, which stays where it was.
FullIo PreadFull(int fd, std::span<uint8_t> buffer, off_t offset);
// Writes until all is written or a write fails or takes nothing.
FullIo WriteFull(int fd, std::span<const uint8_t> data);
FullIo WriteFull(int fd, std::string_view text);
// The same at a position, which stays where it was.
FullIo PwriteFull(int fd, std::span<const uint8_t> data, off_t offset);

}  // namespace dkl
