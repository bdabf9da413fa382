// Reading the archive at a given place, as a string: every read of the archive goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dkl::tools {

// Up to `count` bytes at `offset`; fewer at the end of the file; nothing on a read error, with
// errno telling which. While a BlockReads of `fd` is in scope, small reads come from the blocks
// it holds.
std::optional<std::string> ReadUpTo(int fd, uint64_t offset, std::size_t count);

// The archive read once while it is only read: its headers are a few dozen bytes each,
// scattered over the file, and each would otherwise be a read of its own (two for each member's
// local header, more for its data descriptor and a killed run's leftovers). What was read is kept:
// a small read takes the whole aligned block around it (the filesystem's natural block), a larger
// one (the end of the archive, its directory) exactly its bytes; a read inside what was kept
// reads nothing. The bytes are kept for as long as one is in scope on this thread, so it must end
// before anything writes the file; nested scopes of the same reads are allowed.
class BlockReads {
 public:
  explicit BlockReads(int fd) : fd_(fd) {}
  BlockReads(const BlockReads&) = delete;
  BlockReads& operator=(const BlockReads&) = delete;

  // While a Scope lives, ReadUpTo(fd) reads through these blocks.
  class Scope {
   public:
    explicit Scope(BlockReads& blocks);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    BlockReads* previous_;
  };

  // Forgets everything read: the file is about to be written.
  void Forget() { kept_.clear(); }

  static constexpr std::size_t kBlockBytes = 4096;
  // Reads longer than this go to the file directly and are not kept (member data).
  static constexpr std::size_t kLongestKept = 1 << 20;
  // Past this many pieces kept, they are dropped and read again as needed.
  static constexpr std::size_t kPiecesKept = 64;

 private:
  friend std::optional<std::string> ReadUpTo(int, uint64_t, std::size_t);
  struct Piece {
    uint64_t offset = 0;
    std::string bytes;  // fewer than asked for: the file ends there
    bool ends_file = false;
  };
  std::optional<std::string> Read(uint64_t offset, std::size_t count);
  const Piece* Holding(uint64_t offset, std::size_t count) const;
  const Piece* Keep(uint64_t offset, std::size_t count);

  int fd_;
  std::vector<Piece> kept_;
};

}  // namespace dkl::tools
