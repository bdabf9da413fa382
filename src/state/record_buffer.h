// The configuration record buffer and the generator that draws its filler bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dkl {

inline constexpr std::size_t kConfigRecordSize = 184;

// Record bytes 1 to 184 live at indexes 0 to 183.
using ConfigRecord = std::array<uint8_t, kConfigRecordSize>;

struct RandomGenerator {
  uint32_t state = 0;
};

}  // namespace dkl
