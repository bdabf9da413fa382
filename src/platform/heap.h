// The capped dynamic memory area of the runtime.
#pragma once

#include <cstdint>
#include <optional>

namespace dkl {

// The dynamic memory area as DOS accounts for it: a capped number of bytes handed out in blocks
// rounded up to 8 bytes, freed only by releasing everything back to a mark. The cap is the
// machine's (4,096 bytes under DOS). Only the accounting is kept: what the program stores in its
// blocks lives in its own records, so no bytes are held here.
class Heap {
 public:
  static constexpr uint32_t kDosCapacity = 4096;
  static constexpr uint32_t kGranule = 8;

  explicit Heap(uint32_t capacity = kDosCapacity) : capacity_(capacity) {}

  // The offset of a new block of `bytes` (rounded up to 8), or nothing when it does not fit.
  std::optional<uint32_t> Allocate(uint32_t bytes);
  uint32_t Mark() const { return used_; }
  void Release(uint32_t mark);
  uint32_t used() const { return used_; }
  uint32_t capacity() const { return capacity_; }

 private:
  uint32_t capacity_;
  uint32_t used_ = 0;
};

}  // namespace dkl
