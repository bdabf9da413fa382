#include "platform/heap.h"

#include <algorithm>

namespace dkl {

std::optional<uint32_t> Heap::Allocate(uint32_t bytes) {
  // Checked before rounding, which would wrap a size near 4 GiB around to almost nothing.
  if (bytes > capacity_ - used_) return std::nullopt;
  const uint32_t rounded = (bytes + kGranule - 1) / kGranule * kGranule;
  if (rounded > capacity_ - used_) return std::nullopt;
  const uint32_t offset = used_;
  used_ += rounded;
  return offset;
}

void Heap::Release(uint32_t mark) {
  used_ = std::min(mark, used_);
}

}  // namespace dkl
