// The fixture of the runtime's tests: a runtime on a fresh virtual machine.
#pragma once

#include <gtest/gtest.h>

#include "platform/runtime.h"
#include "platform/virtual/virtual_machine.h"

namespace dkl::testing {

class RuntimeTest : public ::testing::Test {
 protected:
  VirtualMachine vm;
  Runtime runtime{vm};
};

}  // namespace dkl::testing
