// The capped heap: rounding, refusal, release to a mark, the machine's cap.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/byte_file.h"
#include "platform/current_directory.h"
#include "platform/text_file.h"
#include "platform/virtual/virtual_machine.h"
#include "runtime_support.h"
#include "support/byte_span.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::AsBytes;
using testing::ExpectCases;
using testing::ForEachCase;
using testing::RuntimeTest;
using testing::TestCase;

// --- The heap ---

TEST(HeapTest, RoundsBlocksToEightBytes) {
  // {node, text} and the bytes used after allocating both.
  const std::vector<TestCase<std::tuple<uint32_t, uint32_t>, uint32_t>> cases = {
      {{8, 2}, 16},   // the root entry: a node and the text "\" with its length byte
      {{8, 13}, 24},  // a node and a 12-character path
      {{8, 8}, 16},  {{8, 9}, 24}, {{0, 1}, 8},
  };
  ForEachCase(cases, [](const auto& c) {
    const auto [node_size, text_size] = c.in;
    Heap heap;
    ASSERT_TRUE(heap.Allocate(node_size));
    const auto text = heap.Allocate(text_size);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, node_size);
    EXPECT_EQ(heap.used(), c.out);
  });
}

TEST(HeapTest, RefusesWhatDoesNotFit) {
  Heap heap;
  ASSERT_TRUE(heap.Allocate(4000));
  EXPECT_FALSE(heap.Allocate(97));
  EXPECT_TRUE(heap.Allocate(96));
  EXPECT_EQ(heap.used(), Heap::kDosCapacity);
  EXPECT_FALSE(heap.Allocate(1));
  // Sizes that would wrap around when rounded are refused, not handed out as nothing.
  Heap empty;
  EXPECT_FALSE(empty.Allocate(std::numeric_limits<uint32_t>::max()));
  EXPECT_FALSE(empty.Allocate(Heap::kDosCapacity + 1));
  EXPECT_EQ(empty.used(), 0u);
}

TEST_F(RuntimeTest, HeapOverflowIsRuntimeError203AndReleaseGoesBackToTheMark) {
  OperationScope scope(runtime, "CollectDirectories");
  runtime.Allocate(16);
  const uint32_t mark = runtime.heap().Mark();
  for (int i = 0; i < 255; ++i) runtime.Allocate(16);
  EXPECT_EQ(runtime.heap().used(), Heap::kDosCapacity);
  try {
    runtime.Allocate(1);
    FAIL() << "an allocation past 4,096 bytes succeeded";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, runtime_error::kHeapOverflow);
    EXPECT_EQ(error.where, "CollectDirectories");
  }
  runtime.heap().Release(mark);
  EXPECT_EQ(runtime.heap().used(), 16u);
  EXPECT_EQ(runtime.Allocate(8), 16);
}

TEST(HeapTest, ALargerCapFillsPast64KiBWithTheSameAccounting) {
  constexpr uint32_t kCap = 16 * 1024 * 1024;
  Heap heap(kCap);
  ASSERT_TRUE(heap.Allocate(70000));
  const auto far = heap.Allocate(3);
  ASSERT_TRUE(far);
  EXPECT_EQ(*far, 70000u);
  ASSERT_TRUE(heap.Allocate(kCap - 70008 - 5));  // rounded up to the last 8 bytes
  EXPECT_EQ(heap.used(), kCap);
  EXPECT_FALSE(heap.Allocate(1));
}

TEST(HeapTest, TheCapIsTheMachines) {
  VirtualMachine dos;
  EXPECT_EQ(Runtime(dos).heap().capacity(), Heap::kDosCapacity);
  VirtualOptions options;
  options.dynamic_memory_bytes = 65536;
  VirtualMachine larger(options);
  EXPECT_EQ(Runtime(larger).heap().capacity(), 65536u);
}

}  // namespace
}  // namespace dkl
