// The build ID a linker writes into an executable (the GNU build-id note): the mark by which the
// program knows a file to be the build of the tools whose code it holds.
#pragma once

#include <optional>
#include <string>

namespace dkl {

// The build ID of a 64-bit little-endian ELF file, in lower-case hexadecimal as `readelf -n`
// shows it; nothing for any other file, or one without the note.
std::optional<std::string> ElfBuildId(int fd);

}  // namespace dkl
