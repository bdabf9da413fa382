// The virtual machine's clock role: a fixed date and time, set by the test.
#pragma once

#include "platform/clock.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(VirtualState& state) : state_(state) {}

  DosDate GetDate() override;
  DosTime GetTime() override;

 private:
  VirtualState& state_;
};

}  // namespace dkl
