/*
 * Answers reads at a given offset, either straight from the file or from pieces a BlockReads
 * keeps. ReadUpTo picks the way by the reads active on this thread, which Scope sets and restores.
 * BlockReads::Read looks for a kept piece with Holding and on a miss has Keep read one.
 */
#include "file_reads.h"

#include <cerrno>
#include <span>

#include "platform/posix/full_io.h"

namespace dkl::tools {

namespace {

thread_local BlockReads* active = nullptr;

std::optional<std::string> ReadDirectly(int fd, uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const FullIo got = PreadFull(fd, std::span(reinterpret_cast<uint8_t*>(bytes.data()), count),
                               static_cast<off_t>(offset));
  if (got.error != 0) {
    // PreadFull hands its error back as a value; ReadUpTo's callers look for it in errno.
    errno = got.error;
    return std::nullopt;
  }
  bytes.resize(got.done);
  return bytes;
}

}  // namespace

std::optional<std::string> ReadUpTo(int fd, uint64_t offset, std::size_t count) {
  if (active != nullptr && active->fd_ == fd && count <= BlockReads::kLongestKept) {
    return active->Read(offset, count);
  }
  return ReadDirectly(fd, offset, count);
}

// Remembers the reads active before, so nested scopes must end in reverse order.
BlockReads::Scope::Scope(BlockReads& blocks) : previous_(active) {
  active = &blocks;
}

BlockReads::Scope::~Scope() {
  active = previous_;
}

// A piece of 100 bytes at 8192 that ends the file answers 46 bytes at 8270: 78 in, the 22 left are
// all there is.
const BlockReads::Piece* BlockReads::Holding(uint64_t offset, std::size_t count) const {
  for (const Piece& piece : kept_) {
    if (offset < piece.offset) continue;
    const uint64_t within = offset - piece.offset;
    // Inside it, or running past the file's end where it ends the file.
    if (within <= piece.bytes.size() && (count <= piece.bytes.size() - within || piece.ends_file)) {
      return &piece;
    }
  }
  return nullptr;
}

const BlockReads::Piece* BlockReads::Keep(uint64_t offset, std::size_t count) {
  std::optional<std::string> read = ReadDirectly(fd_, offset, count);
  if (!read) return nullptr;
  // Clearing or growing the vector moves pieces, so a Piece pointer holds only until the next Keep
  // or Forget.
  if (kept_.size() >= kPiecesKept) kept_.clear();
  const bool ends_file = read->size() < count;
  kept_.push_back({offset, std::move(*read), ends_file});
  return &kept_.back();
}

std::optional<std::string> BlockReads::Read(uint64_t offset, std::size_t count) {
  const Piece* piece = Holding(offset, count);
  if (piece == nullptr) {
    // A small read takes its whole block (two when it crosses into the next); a large one, its
    // own bytes.
    const uint64_t first = offset / kBlockBytes * kBlockBytes;
    // For 30 bytes at 4090, `first` is 0 and `last` 8192, so both blocks become one piece.
    const uint64_t last = (offset + count + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    piece = count <= kBlockBytes ? Keep(first, static_cast<std::size_t>(last - first))
                                 : Keep(offset, count);
    if (piece == nullptr) return std::nullopt;
  }
  const uint64_t within = offset - piece->offset;
  // An offset past the file's end gives an empty string, not a failure; substr would throw for a
  // start beyond the bytes.
  if (within >= piece->bytes.size()) return std::string();
  return piece->bytes.substr(static_cast<std::size_t>(within), count);
}

}  // namespace dkl::tools
