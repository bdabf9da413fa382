#include "file_reads.h"

#include <algorithm>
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
    errno = got.error;
    return std::nullopt;
  }
  bytes.resize(got.done);
  return bytes;
}

}  // namespace

std::optional<std::string> ReadUpTo(int fd, uint64_t offset, std::size_t count) {
  if (active != nullptr && active->fd_ == fd && count <= BlockReads::kLongestThrough) {
    return active->Read(offset, count);
  }
  return ReadDirectly(fd, offset, count);
}

BlockReads::Scope::Scope(BlockReads& blocks) : previous_(active) {
  active = &blocks;
}

BlockReads::Scope::~Scope() {
  active = previous_;
}

const std::string* BlockReads::Block(uint64_t index) {
  if (const auto found = blocks_.find(index); found != blocks_.end()) return &found->second;
  std::optional<std::string> read = ReadDirectly(fd_, index * kBlockBytes, kBlockBytes);
  if (!read) return nullptr;
  if (blocks_.size() >= kBlocksKept) blocks_.clear();
  return &blocks_.emplace(index, std::move(*read)).first->second;
}

std::optional<std::string> BlockReads::Read(uint64_t offset, std::size_t count) {
  std::string bytes;
  bytes.reserve(count);
  while (bytes.size() < count) {
    const uint64_t at = offset + bytes.size();
    const std::string* block = Block(at / kBlockBytes);
    if (block == nullptr) return std::nullopt;
    const std::size_t within = static_cast<std::size_t>(at % kBlockBytes);
    if (within >= block->size()) break;  // the file ends here
    const std::size_t part = std::min(count - bytes.size(), block->size() - within);
    bytes.append(*block, within, part);
    if (block->size() < kBlockBytes && within + part == block->size()) break;
  }
  return bytes;
}

}  // namespace dkl::tools
