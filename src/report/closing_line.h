// The closing lines: a walk's, what it did not clean and what it left out, counted, and where the
// reasons stand, which the forms write after the walk's report; a preview's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace dkl {

struct Program;
struct RunContext;

// "3 archives not cleaned; their reasons are in D:\DEKLUTR.FLS, 2 folders left out", "1 folder
// left out; its reason is in D:\DEKLUTR.FLS"; nothing for a walk that did everything.
std::optional<std::string> WalkClosingLine(const RunContext& p);

// The last line of a preview, with what the real run would not clean.
std::string PreviewClosingLine(const RunContext& p);

// After it, where the preview met archives this user may not write: how many, and what a user
// who may would save.
std::optional<std::string> PreviewWriterLine(const RunContext& p);

// A preview whose folder had no room for the working copies of an archive of `size` bytes: says
// which folder lacked how much room, and ends the run (kPreviewRefusedExitCode).
[[noreturn]] void EndPreviewWithoutRoom(Program& p, int64_t size);

}  // namespace dkl
