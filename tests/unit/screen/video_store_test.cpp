/*
 * Checks how cells reach video memory, using the machine's own counters and its memory at each
 * segment. WriteText is used to see the waiting for a retrace, and StoreCells to see which segment
 * is chosen.
 */
#include "screen/video_store.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "program/program.h"
#include "screen/colour_table.h"
#include "screen/text_console.h"
#include "screen_support.h"
#include "support/table_cases.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::ForEachCase;
using testing::RowText;
using testing::ScreenOn;
using testing::TestCase;

TEST(VideoStoreTest, SnowFreeWritesWaitForARetraceForEveryCell) {
  const std::vector<AdapterKind> adapters = {AdapterKind::kCga, AdapterKind::kVga};
  ForEachCase(adapters, [](AdapterKind adapter) {
    VirtualOptions options;
    options.adapter = adapter;
    ScreenOn on(options);
    // The counters have been running since the console was started, so the test works with
    // differences from here on.
    const uint32_t reads_before = on.vm.adapter().status_port_reads();
    const uint32_t stores_before = on.vm.video_stores();
    const uint32_t safe_before = on.vm.snow_safe_stores();
    WriteText(on.p, "snow");
    const uint32_t stores = on.vm.video_stores() - stores_before;
    EXPECT_EQ(stores, 4u);
    if (adapter == AdapterKind::kCga) {
      EXPECT_EQ(on.vm.snow_safe_stores() - safe_before, 4u);
      // Four cells need at least eight reads of the status port, two for each cell. On the VGA the
      // port is not read at all.
      EXPECT_GE(on.vm.adapter().status_port_reads() - reads_before, 8u);
    } else {
      EXPECT_EQ(on.vm.adapter().status_port_reads(), reads_before);
    }
    EXPECT_TRUE(on.vm.adapter().interrupts_enabled());
  });
}

TEST(VideoStoreTest, MonochromeModeWritesToTheMonochromeSegment) {
  VirtualOptions options;
  options.video_mode = 7;
  ScreenOn on(options);
  StoreCells(on.p, 2, 1, std::vector<uint16_t>{MakeCell('M', 0x07)});
  // Each cell takes two bytes, so column 2 of row 1 is at offset 2. The mask keeps the character
  // and drops the attribute.
  EXPECT_EQ(on.vm.adapter().Load(kMonochromeVideoSegment, 2) & 0xFF, 'M');
  EXPECT_NE(on.vm.adapter().Load(kColourVideoSegment, 2) & 0xFF, 'M');
}

}  // namespace
}  // namespace dkl
