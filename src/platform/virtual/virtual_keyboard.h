// The virtual machine's keyboard role: scripted keys; a wait or an endless poll the test did not
// script throws VirtualMachineStuck.
#pragma once

#include "platform/keyboard.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualKeyboard : public Keyboard {
 public:
  explicit VirtualKeyboard(VirtualState& state) : state_(state) {}

  bool KeyWaiting() override;
  BiosKey ReadKey() override;

 private:
  VirtualState& state_;
};

}  // namespace dkl
