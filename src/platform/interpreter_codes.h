// The exit codes the bundled command interpreter gives for its own failures. For a command it
// ran it gives that command's own exit code, so these keep clear of the tools' codes (0 to 6),
// but for the file after '<' that may not be used, which is the tools' own code for a list or
// comment they may not use.
#pragma once

#include <cstdint>

namespace dkl::interpreter_exit {

inline constexpr uint8_t kRefused = 1;         // its own command line: usage, syntax, a pipe
inline constexpr uint8_t kInputUnusable = 4;   // "comment file unusable: ...": the file after '<'
inline constexpr uint8_t kOutputFailed = 124;  // "File creation error": the file after '>'
inline constexpr uint8_t kInputMissing = 125;  // "File not found": the file after '<'
inline constexpr uint8_t kCannotRun = 126;     // found, but the host would not start it
inline constexpr uint8_t kNoProgram = 127;     // "Bad command or file name"

}  // namespace dkl::interpreter_exit
