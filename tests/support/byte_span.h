// Text as the bytes a block read or write takes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dkl::testing {

inline std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace dkl::testing
