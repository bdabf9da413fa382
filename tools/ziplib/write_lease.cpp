#include "write_lease.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

namespace dkl::tools {
namespace {

// The kernel tells a lease holder of a program waiting to open the file with a signal: by
// default SIGIO, which would end the tool. It gets one of its own, which it takes and lets pass:
// the edit goes on to its end, and letting go of the lease then is the answer. SA_RESTART keeps
// the edit's own calls going where the signal comes in the middle of one.
void IgnoreWaiting(int /*signal*/) {}

bool SignalReady(int fd) {
  static const bool handled = [] {
    struct sigaction action {};
    action.sa_handler = IgnoreWaiting;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGRTMIN, &action, nullptr) == 0;
  }();
  return handled && fcntl(fd, F_SETSIG, SIGRTMIN) == 0;
}

// A lease of this kind on `fd`: 0 granted, else the errno.
int SetLease(int fd, int kind) {
  if (!SignalReady(fd)) return EINVAL;
  return fcntl(fd, F_SETLEASE, kind) == 0 ? 0 : errno;
}

}  // namespace

WritersFound FindWriters(int read_only_fd) {
  // A read lease is refused with EAGAIN exactly while the file is open for writing somewhere.
  const int refused = SetLease(read_only_fd, F_RDLCK);
  if (refused == EAGAIN) return WritersFound::kWriterOpen;
  if (refused != 0) return WritersFound::kNoLeases;
  fcntl(read_only_fd, F_SETLEASE, F_UNLCK);
  return WritersFound::kNone;
}

WriteLease WriteLease::Take(int fd) {
  return WriteLease(SetLease(fd, F_WRLCK) == 0 ? fd : -1);
}

void WriteLease::Release() {
  if (fd_ < 0) return;
  fcntl(fd_, F_SETLEASE, F_UNLCK);
  fd_ = -1;
}

}  // namespace dkl::tools
