// Reading the archive at a given place, as a string: every read of the archive goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace dkl::tools {

// Up to `count` bytes at `offset`; fewer at the end of the file; nothing on a read error, with
// errno telling which.
std::optional<std::string> ReadUpTo(int fd, uint64_t offset, std::size_t count);

}  // namespace dkl::tools
