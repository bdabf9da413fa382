// The points where the end-to-end kill and race tests stop or hold a run: right after a step
// that a kill must not spoil, and between two steps where a name swapped by someone else used to
// matter. A run reaches each point through a hook that only the test copies of the executables
// set (tests/hooks/, built into test-bin/ beside bin/): the program and the tools that are
// installed or packaged set none, so nothing in their environment can stop them, and a point
// costs them one test of a pointer.
#pragma once

#include <cstdint>
#include <string>

namespace dkl {

enum class TestPoint : uint8_t {
  kDriveFileOpen,   // the program is about to open or create a file of a drive (its host path)
  kChildDirectory,  // a command's folder is known, not yet opened (its host path)
  kToolOpen,        // a tool is about to open its archive (the path it was given)
  kTailStepDone,    // a step of a tail edit in place is on the disk (the step: "1" to "3")
  kBeforeRename,    // a tool's new archive is complete, not yet renamed over the old one
  kRoomTaken,       // a tool has taken the room its edit needs, not yet written anything (the
                    // bytes it took)
};

using TestPointHook = void (*)(TestPoint point, const std::string& detail);

// Set once, before main, by a test copy of an executable.
void SetTestPointHook(TestPointHook hook);
TestPointHook CurrentTestPointHook();

// Tells the hook, when one is set, that the run is at `point`; the detail is made only then.
template <typename MakeDetail>
void ReachTestPoint(TestPoint point, MakeDetail&& make_detail) {
  if (const TestPointHook hook = CurrentTestPointHook()) hook(point, make_detail());
}

inline void ReachTestPoint(TestPoint point) {
  ReachTestPoint(point, [] { return std::string(); });
}

}  // namespace dkl
