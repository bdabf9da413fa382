// The machine the program runs on, gathered from its roles; the host machine (platform/host)
// and the virtual machine for tests (platform/virtual) each give one implementation of every
// role. A procedure that needs one role takes that role.
#pragma once

#include "platform/children.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/invocation.h"
#include "platform/keyboard.h"
#include "platform/streams.h"
#include "platform/video.h"

namespace dkl {

// A machine owns its devices and the roles point into it: it is never copied.
class Machine {
 public:
  Machine() = default;
  virtual ~Machine() = default;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  virtual Video& video() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual Clock& clock() = 0;
  virtual Children& children() = 0;
  virtual Files& files() = 0;
  virtual Streams& streams() = 0;
  virtual Invocation& invocation() = 0;
};

}  // namespace dkl
