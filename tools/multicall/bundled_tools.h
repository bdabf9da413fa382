// The shipped tools as the program holds them: their code, and the build ID of the executable
// this build made of them, so the program can tell that executable's file from any other.
#pragma once

namespace dkl::tools {

// In lower-case hexadecimal; empty when the build could not read it (the tools are then always
// started from their file).
extern const char* const kBundledToolsBuildId;

}  // namespace dkl::tools
