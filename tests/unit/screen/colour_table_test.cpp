/*
 * Sets display modes by hand and checks which of two colour sets ChooseColourTable puts into the
 * program's table.
 */
#include "screen/colour_table.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "program/program.h"
#include "screen/text_console.h"
#include "screen/video_store.h"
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

TEST(ColourTableTest, ColourSetOnlyForColourModesOf25Rows) {
  // The display mode and whether it gets the colour set.
  const std::vector<TestCase<uint16_t, bool>> cases = {{3, true},  {1, true},  {0, false},
                                                       {2, false}, {7, false}, {3 + 256, false}};
  // The case 3 + 256 is 259, whose low byte is 3: a choice made on the low byte alone would
  // wrongly give it the colour set.
  ForEachCase(cases, [](const auto& c) {
    VirtualMachine vm;
    Program p(vm);
    p.console.DisplayMode = c.in;
    ChooseColourTable(p);
    // Both outcomes name exact values, so a refused mode must get the whole other set, not just
    // miss the colours.
    EXPECT_EQ(p.colours.BackdropChar, c.out ? 219 : 176);
    EXPECT_EQ(p.colours[ColourIndex::kPrompt], c.out ? 0x9C : 0x8F);
    EXPECT_EQ(p.colours[ColourIndex::kBackdrop], c.out ? 0x71 : 0x07);
    EXPECT_EQ(p.colours[ColourIndex::kTitle], c.out ? 0x4F : 0x7F);
  });
}

}  // namespace
}  // namespace dkl
