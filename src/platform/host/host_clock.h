// The host's clock role: local time.
#pragma once

#include "platform/clock.h"
#include "platform/host/host_console_io.h"

namespace dkl {

class HostClock : public Clock {
 public:
  explicit HostClock(HostConsoleIo& io) : io_(io) {}

  DosDate GetDate() override;
  DosTime GetTime() override;

 private:
  HostConsoleIo& io_;
};

}  // namespace dkl
