#include "platform/test_points.h"

namespace dkl {

namespace {

// The one hook of the process: set before main by a test copy, never by the product.
TestPointHook& Slot() {
  static TestPointHook hook = nullptr;
  return hook;
}

}  // namespace

void SetTestPointHook(TestPointHook hook) {
  Slot() = hook;
}

TestPointHook CurrentTestPointHook() {
  return Slot();
}

}  // namespace dkl
