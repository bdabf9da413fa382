#include "hole_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "file_writer.h"

namespace dkl::tools {
namespace {

// The next extent of data at or after `offset`, up to `size`: {start, end}; start == size when
// only a hole is left.
std::pair<uint64_t, uint64_t> NextData(int fd, uint64_t offset, uint64_t size) {
  const off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
  if (data < 0) {
    // ENXIO: nothing but a hole after `offset`; anything else: holes cannot be told apart.
    return errno == ENXIO ? std::pair{size, size} : std::pair{offset, size};
  }
  const off_t hole = lseek(fd, data, SEEK_HOLE);
  const uint64_t end = hole < 0 ? size : std::min<uint64_t>(static_cast<uint64_t>(hole), size);
  return {std::min<uint64_t>(static_cast<uint64_t>(data), size), end};
}

}  // namespace

Status CopyKeepingHoles(int from, int to, uint64_t size) {
  struct stat source {};
  if (fstat(from, &source) == 0 && static_cast<uint64_t>(source.st_size) == size &&
      ioctl(to, FICLONE, from) == 0) {
    return Success();
  }
  for (uint64_t offset = 0; offset < size;) {
    const auto [start, end] = NextData(from, offset, size);
    if (start >= end) break;
    FileWriter writer(to, true, start);
    Status copied = writer.CopyFrom(from, start, end - start);
    if (copied.ok()) copied = writer.Flush();
    if (!copied.ok()) return copied;
    offset = end;
  }
  // The holes at the end, and the size.
  if (ftruncate(to, static_cast<off_t>(size)) != 0) {
    return WriteFailure("could not be written", errno);
  }
  return Success();
}

}  // namespace dkl::tools
