// Reading the archive at a given place, as a string: every read of the archive goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace dkl::tools {

// Up to `count` bytes at `offset`; fewer at the end of the file; nothing on a read error, with
// errno telling which. While a BlockReads of `fd` is in scope, small reads come from the blocks
// it holds.
std::optional<std::string> ReadUpTo(int fd, uint64_t offset, std::size_t count);

// The archive read in whole aligned blocks while it is only read: its headers are a few dozen
// bytes each, scattered over the file, and each would otherwise be a read of its own (two for
// each member's local header, more for its data descriptor and a killed run's leftovers). The
// blocks are kept for as long as one is in scope on this thread, so it must end before anything
// writes the file; nested scopes of the same blocks are allowed.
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

  // Forgets every block: the file is about to be written.
  void Forget() { blocks_.clear(); }

  static constexpr std::size_t kBlockBytes = 64 * 1024;
  // Reads longer than this go to the file directly (a large directory, member data).
  static constexpr std::size_t kLongestThrough = 4 * kBlockBytes;
  // Past this the blocks are dropped and read again as needed.
  static constexpr std::size_t kBlocksKept = 32;

 private:
  friend std::optional<std::string> ReadUpTo(int, uint64_t, std::size_t);
  std::optional<std::string> Read(uint64_t offset, std::size_t count);
  const std::string* Block(uint64_t index);

  int fd_;
  std::map<uint64_t, std::string> blocks_;  // by index; a short block ends the file
};

}  // namespace dkl::tools
