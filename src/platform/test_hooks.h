// The pause points the end-to-end race tests hold a run at, between two steps where a name
// swapped by someone else used to matter. Only a build with the tests has them (DKL_TEST_HOOKS);
// elsewhere a pause point is nothing.
//
// DKL_TEST_PAUSE_<POINT>=<fifo>: each time the run reaches POINT it writes `detail` to that FIFO
// (the test, reading to its end, learns where the run is), then waits on the FIFO <fifo>.go
// until the test has opened it for writing and closed it again.
#pragma once

#ifdef DKL_TEST_HOOKS
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#endif

#include <string_view>

namespace dkl {

#ifdef DKL_TEST_HOOKS
inline void PauseForTests(const char* point, std::string_view detail = {}) {
  const char* fifo = std::getenv((std::string("DKL_TEST_PAUSE_") + point).c_str());
  if (fifo == nullptr || *fifo == '\0') return;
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
#else
inline void PauseForTests(const char*, std::string_view = {}) {}
#endif

}  // namespace dkl
