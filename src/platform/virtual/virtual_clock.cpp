/*
 * Answers from the options in the shared state, so time stands still between changes to them.
 */
#include "platform/virtual/virtual_clock.h"

namespace dkl {

DosDate VirtualClock::GetDate() {
  state_.Serve();
  return state_.options.date;
}

DosTime VirtualClock::GetTime() {
  state_.Serve();
  return state_.options.time;
}

}  // namespace dkl
