// The hook of the test copies of the program and the tools (test-bin/): each test point is
// driven from the environment, so an end-to-end test stops or holds a run where it asks.
//   DKL_TEST_PAUSE_<POINT>=<fifo>  (DRIVE_FILE_OPEN, CHILD_DIRECTORY, TOOL_OPEN): each time the
//       run reaches POINT it writes the point's detail to that FIFO (the test, reading to its
//       end, learns where the run is), then waits on the FIFO <fifo>.go until the test has
//       opened it for writing and closed it again.
//       The same for ROOM_TAKEN (a tool's edit has taken its room on the disk) and
//       TAIL_STEP_DONE (a step of a tail edit in place is on the disk; the detail is the step).
//   DKL_TEST_KILL_AFTER_TAIL_STEP=<n>: the run kills itself once step n of a tail edit in place
//       is on the disk.
//   DKL_TEST_STOP_BEFORE_RENAME=1: the tool stops itself (SIGSTOP) before it renames its new
//       archive over the old one, for the test to change the name meanwhile.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/test_points.h"

namespace {

using dkl::TestPoint;

const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void Pause(const char* fifo, const std::string& detail) {
  const int saved_errno = errno;
  const std::string release = std::string(fifo) + ".go";
  for (const auto& [path, flags] :
       {std::pair{fifo, O_WRONLY}, std::pair{release.c_str(), O_RDONLY}}) {
    int fd = -1;
    do {
      fd = ::open(path, flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) break;
    if (flags == O_WRONLY) {
      [[maybe_unused]] const auto written = ::write(fd, detail.data(), detail.size());
    }
    char byte = 0;
    while (flags == O_RDONLY && ::read(fd, &byte, 1) > 0) {
    }
    ::close(fd);
  }
  errno = saved_errno;
}

void Reach(TestPoint point, const std::string& detail) {
  switch (point) {
    case TestPoint::kDriveFileOpen:
    case TestPoint::kChildDirectory:
    case TestPoint::kToolOpen: {
      const char* name = point == TestPoint::kDriveFileOpen    ? "DKL_TEST_PAUSE_DRIVE_FILE_OPEN"
                         : point == TestPoint::kChildDirectory ? "DKL_TEST_PAUSE_CHILD_DIRECTORY"
                                                               : "DKL_TEST_PAUSE_TOOL_OPEN";
      if (const char* fifo = Variable(name)) Pause(fifo, detail);
      return;
    }
    case TestPoint::kTailStepDone:
      if (const char* step = Variable("DKL_TEST_KILL_AFTER_TAIL_STEP"); step && detail == step) {
        ::raise(SIGKILL);
      }
      if (const char* fifo = Variable("DKL_TEST_PAUSE_TAIL_STEP_DONE")) Pause(fifo, detail);
      return;
    case TestPoint::kRoomTaken:
      if (const char* fifo = Variable("DKL_TEST_PAUSE_ROOM_TAKEN")) Pause(fifo, detail);
      return;
    case TestPoint::kBeforeRename:
      if (Variable("DKL_TEST_STOP_BEFORE_RENAME") != nullptr) ::raise(SIGSTOP);
      return;
  }
}

// Set before main, as the object is linked into the test copies alone.
const bool kHooked = (dkl::SetTestPointHook(&Reach), true);

}  // namespace
