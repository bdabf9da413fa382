/*
 * Checks the writes that bypass the cursor: PutText, PutRun, FillWindow and DrawFramedBox. Several
 * tests take a copy of the screen, make the call and compare, which also catches cells changed
 * where none should be. Positions passed in count from 1 within the window, while the expected
 * columns and rows are those of the screen. The first three calls leave the window alone;
 * DrawFramedBox shrinks it to the inside of its frame, so a second call draws within the first
 * box.
 */
#include "screen/direct_video.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/runtime.h"
#include "screen/video_store.h"
#include "screen_support.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::AllCells;
using testing::ChangedCells;
using testing::ForEachCase;
using testing::ScreenCell;
using testing::ScreenOn;
using testing::TestCase;
using testing::WindowOf;

// Comparison finds only cells that differ from before, so this must not be the attribute the blank
// screen already has; otherwise a blank written over a blank would go unnoticed.
constexpr uint8_t kInk = 0x1E;

// Screen columns of a changed row, for compact expectations.
std::vector<int> Columns(const std::vector<ScreenCell>& cells) {
  std::vector<int> columns;
  for (const ScreenCell& cell : cells) columns.push_back(cell.column);
  return columns;
}

// A window position becomes a screen position by adding the window's corner and taking off 1. The
// run at 15, 6 starts at screen column 11 + 15 - 1 = 25 and row 5 + 6 - 1 = 10, and only six of
// its 50 cells fit before column 30. A start outside the window writes nothing at all, even when
// later characters would fall inside, as with text at x 0.
TEST(DirectWriteTest, ClipsToTheWindowWithoutMovingTheCursor) {
  // The window is screen columns 11 to 30 and rows 5 to 10: 20 by 6.
  struct Case {
    std::string name;
    bool run;  // PutRun of 'x' with the count, else PutText of the text
    uint8_t x;
    uint8_t y;
    std::string text;
    uint8_t count;
    // Left at 0 when nothing is written; the loop over changed cells then never runs, so it is not
    // compared.
    int row;                   // the screen row written, when anything is
    std::vector<int> columns;  // the screen columns written
  };
  const std::vector<Case> cases = {
      {"text at the top-left", false, 1, 1, "abc", 0, 5, {11, 12, 13}},
      {"text in the last column", false, 20, 1, "0123456789", 0, 5, {30}},
      {"text just right of the window", false, 21, 1, "0123456789", 0, 0, {}},
      {"text at x 0", false, 0, 1, "abc", 0, 0, {}},
      {"text at y 0", false, 1, 0, "abc", 0, 0, {}},
      {"text just below the window", false, 1, 7, "abc", 0, 0, {}},
      {"empty text", false, 1, 1, "", 0, 0, {}},
      // 11 + 250 - 1 is beyond a byte: outside, never wrapped round to column 4.
      {"column sum beyond 255", false, 250, 1, "abc", 0, 0, {}},
      {"row sum beyond 255", false, 1, 252, "abc", 0, 0, {}},
      {"run of 0", true, 1, 1, "", 0, 0, {}},
      {"run inside", true, 3, 6, "", 2, 10, {13, 14}},
      {"run past the right edge", true, 15, 6, "", 50, 10, {25, 26, 27, 28, 29, 30}},
      {"run of 255 from the left edge", true, 1, 2, "", 255, 6, {11, 12, 13, 14, 15, 16, 17,
                                                                 18, 19, 20, 21, 22, 23, 24,
                                                                 25, 26, 27, 28, 29, 30}},
      {"run below the window", true, 5, 7, "", 3, 0, {}},
  };
  ForEachCase(cases, [](const Case& c) {
    ScreenOn s;
    SetWindow(s.p, 11, 5, 30, 10);
    // Places the cursor away from the corner, so that a write which moved it would show up in the
    // comparison below.
    MoveCursor(s.p, 4, 3);
    const CursorPosition cursor = s.vm.video().GetCursorPosition();
    const uint8_t attribute = s.p.console.CurrentAttribute;
    const auto before = AllCells(s.vm);

    if (c.run) {
      PutRun(s.p, c.x, c.y, c.count, 'x', kInk);
    } else {
      PutText(s.p, c.x, c.y, c.text, kInk);
    }

    const auto changed = ChangedCells(before, s.vm);
    // Checks the number of changed cells as well as their columns, which keeps the index into the
    // text below within bounds.
    EXPECT_EQ(Columns(changed), c.columns);
    for (std::size_t i = 0; i < changed.size(); ++i) {
      EXPECT_EQ(changed[i].row, c.row);
      // Text is cut on the right only, so the first changed cell holds its first character and the
      // i-th cell matches the i-th character.
      EXPECT_EQ(changed[i].character, c.run ? 'x' : static_cast<uint8_t>(c.text[i]));
      EXPECT_EQ(changed[i].attribute, kInk);
    }
    EXPECT_EQ(s.vm.video().GetCursorPosition().column, cursor.column);
    EXPECT_EQ(s.vm.video().GetCursorPosition().row, cursor.row);
    EXPECT_EQ(s.p.console.CurrentAttribute, attribute);
    EXPECT_EQ(WindowOf(s.p), (std::array<int, 4>{11, 5, 30, 10}));
  });
}

TEST(DirectWriteTest, FillWindowCoversTheWholeScreenAndLeavesTheCursor) {
  ScreenOn s;
  MoveCursor(s.p, 10, 12);
  const auto before = AllCells(s.vm);
  FillWindow(s.p, 176, kInk);
  const auto changed = ChangedCells(before, s.vm);
  // 80 by 25 cells. All of them count as changed, since the character 176 differs from the blank
  // that was there.
  ASSERT_EQ(changed.size(), 2000u);
  for (const ScreenCell& cell : changed) {
    EXPECT_EQ(cell.character, 176);
    EXPECT_EQ(cell.attribute, kInk);
  }
  EXPECT_EQ(s.vm.video().GetCursorPosition().column, 9);
  EXPECT_EQ(s.vm.video().GetCursorPosition().row, 11);
}

// The window is the bottom right corner of the screen, two by two. Filling its last cell must not
// scroll: a scroll would blank the lower row and leave fewer than four cells filled.
TEST(DirectWriteTest, FillWindowStaysInsideASmallWindow) {
  ScreenOn s;
  SetWindow(s.p, 79, 24, 80, 25);
  const auto before = AllCells(s.vm);
  FillWindow(s.p, '#', kInk);
  const auto changed = ChangedCells(before, s.vm);
  ASSERT_EQ(changed.size(), 4u);
  EXPECT_EQ(Columns(changed), (std::vector<int>{79, 80, 79, 80}));
  EXPECT_EQ(changed.front().row, 24);
  EXPECT_EQ(changed.back().row, 25);
}

// Row 2, column 3 lies one full row and two cells from the start, so the offset depends on the row
// length: (80 + 2) * 2 = 164, but (40 + 2) * 2 = 84 in mode 1. A fixed 80 would put that cell on
// the wrong row.
TEST(DirectWriteTest, GoesToTheSegmentOfTheModeWithTheBiosColumns) {
  // The video mode and {its segment, the other segment, the offset of screen column 3, row 2}.
  const std::vector<TestCase<int, std::tuple<uint16_t, uint16_t, uint32_t>>> cases = {
      {3, {0xB800, 0xB000, (80 + 2) * 2}},
      {7, {0xB000, 0xB800, (80 + 2) * 2}},
      {1, {0xB800, 0xB000, (40 + 2) * 2}},
  };
  ForEachCase(cases, [](const auto& c) {
    const auto [segment, other_segment, offset] = c.out;
    VirtualOptions options;
    options.video_mode = static_cast<uint8_t>(c.in);
    ScreenOn s(options);
    PutText(s.p, 3, 2, "Q", kInk);
    EXPECT_EQ(s.vm.video().LoadVideoCell(segment, offset), MakeCell('Q', kInk));
    // The same offset in the other segment must not hold the cell, so writing to both at once
    // would fail here.
    EXPECT_NE(s.vm.video().LoadVideoCell(other_segment, offset), MakeCell('Q', kInk));
  });
}

TEST(DirectWriteTest, WaitsForARetracePerCellOnlyWhenSnowFree) {
  // The adapter and whether its writes are snow-free.
  const std::vector<TestCase<AdapterKind, bool>> cases = {{AdapterKind::kCga, true},
                                                          {AdapterKind::kVga, false}};
  ForEachCase(cases, [](const auto& c) {
    const bool snow_free = c.out;
    VirtualOptions options;
    options.adapter = c.in;
    ScreenOn s(options);
    // Stops here if start-up chose otherwise, since the read count below would then mean nothing.
    ASSERT_EQ(s.p.console.SnowFreeWrites, snow_free);
    SetWindow(s.p, 1, 1, 10, 2);
    // Taken after the set-up, so only the reads of the three calls below are counted.
    const uint32_t reads_before = s.vm.adapter().status_port_reads();

    PutText(s.p, 1, 1, "abcd", kInk);  // 4 cells
    PutRun(s.p, 1, 2, 3, '-', kInk);   // 3 cells
    FillWindow(s.p, '.', kInk);        // 20 cells

    // Each cell waits for the end of a retrace and then the start of the next: two reads.
    const uint32_t reads = s.vm.adapter().status_port_reads() - reads_before;
    // 4 + 3 + 20 makes 27 cells and 54 reads. The count can be exact because the virtual port
    // flips on each read; without snow-free writes the port must not be read at all.
    EXPECT_EQ(reads, snow_free ? 2u * 27u : 0u);
    EXPECT_TRUE(s.vm.adapter().interrupts_enabled());
    EXPECT_EQ(s.vm.CharAt(10, 2), '.');
  });
}

// The characters and attribute of a screen row between two columns.
std::string RowChars(const VirtualMachine& vm, int row, int from, int to) {
  // Both end columns are included, so 21 to 29 gives nine characters.
  std::string text;
  for (int column = from; column <= to; ++column) text += static_cast<char>(vm.CharAt(column, row));
  return text;
}

// The border of a 9 by 3 box has 2 * 9 + 2 * 1 = 20 cells; the seven cells inside stay as they
// were. With no caption, the caption attribute 0x4F must not appear anywhere. The window ends up
// one cell further in on each side, while the cursor keeps its screen position.
TEST(FramedBoxTest, DrawsTheFrameAroundANineByThreeWindow) {
  ScreenOn s;
  SetWindow(s.p, 21, 6, 29, 8);
  MoveCursor(s.p, 2, 2);
  const CursorPosition cursor = s.vm.video().GetCursorPosition();
  const auto before = AllCells(s.vm);

  DrawFramedBox(s.p, "", PanelFrame, 0x4F, kInk);

  const auto changed = ChangedCells(before, s.vm);
  EXPECT_EQ(changed.size(), 20u);
  for (const ScreenCell& cell : changed) EXPECT_EQ(cell.attribute, kInk);
  EXPECT_EQ(RowChars(s.vm, 6, 21, 29), "\xDA\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBF");
  EXPECT_EQ(RowChars(s.vm, 7, 21, 29), "\xB3       \xB3");
  EXPECT_EQ(RowChars(s.vm, 8, 21, 29), "\xC0\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xD9");
  EXPECT_EQ(WindowOf(s.p), (std::array<int, 4>{22, 7, 28, 7}));
  EXPECT_EQ(s.vm.video().GetCursorPosition().column, cursor.column);
  EXPECT_EQ(s.vm.video().GetCursorPosition().row, cursor.row);
}

// The caption is first cut to the smaller of W - 2 and 63 characters, then starts at window column
// (W - length) div 2 + 1. For 70 characters in 80 columns that is (80 - 63) div 2 + 1 = 9; for a
// full seven in nine columns it is 2, right beside the corner.
TEST(FramedBoxTest, CentresTheCaptionAndCutsItToTheEdge) {
  struct Case {
    std::tuple<int, int, std::string> in;  // the window's left and right, the caption
    int first_column;                      // screen column of the caption's first character
    std::string shown;                     // what the top row shows of the caption
  };
  const std::string seventy(70, 'c');
  const std::vector<Case> cases = {
      // 13 to 65 is 53 wide: the caption lands in window columns 21 to 33.
      {{13, 65, " DEKLUTR.EXE "}, 33, " DEKLUTR.EXE "},
      {{21, 29, "1234567"}, 22, "1234567"},    // exactly W - 2
      {{21, 29, "123456789"}, 22, "1234567"},  // longer: cut to W - 2
      {{21, 29, "12345678"}, 22, "1234567"},
      {{1, 80, seventy}, 9, std::string(63, 'c')},  // at most 63 characters
      {{21, 29, "ab"}, 24, "ab"},                   // (9 - 2) div 2 + 1 = 4
  };
  ForEachCase(cases, [](const Case& c) {
    const auto& [left, right, caption] = c.in;
    ScreenOn s;
    SetWindow(s.p, static_cast<uint8_t>(left), 5, static_cast<uint8_t>(right), 9);
    DrawFramedBox(s.p, caption, PanelFrame, 0x4F, kInk);
    const int last = c.first_column + static_cast<int>(c.shown.size()) - 1;
    EXPECT_EQ(RowChars(s.vm, 5, c.first_column, last), c.shown);
    EXPECT_EQ(s.vm.AttributeAt(c.first_column, 5), 0x4F);
    EXPECT_EQ(s.vm.AttributeAt(last, 5), 0x4F);
    // The neighbour on either side is the corner when the caption fills the edge, and a piece of
    // the horizontal line otherwise.
    EXPECT_EQ(s.vm.CharAt(c.first_column - 1, 5), c.first_column - 1 == left ? 0xDA : 0xCD);
    EXPECT_EQ(s.vm.CharAt(last + 1, 5), last + 1 == right ? 0xBF : 0xCD);
    EXPECT_EQ(s.vm.AttributeAt(last + 1, 5), kInk);
    EXPECT_EQ(WindowOf(s.p), (std::array<int, 4>{left + 1, 6, right - 1, 8}));
  });
}

// Two columns are the least a frame can have, as W - 2 must not go below 0. Each box takes two off
// the width and the height, so four columns leave two for a second box, but three leave only one.
// A single row can be framed once; its inside then runs from row 6 to row 4, and the next box
// fails.
TEST(FramedBoxTest, EndsWithRangeCheckErrorWhenTheWindowIsTooNarrow) {
  struct Case {
    std::string name;
    Window window;
    int boxes;  // drawn one inside the other
    bool range_error;
  };
  const std::vector<Case> cases = {
      {"one column wide", {5, 5, 5, 10}, 1, true},
      {"two columns wide", {5, 5, 6, 10}, 1, false},
      {"inside a two-column box", {5, 5, 6, 10}, 2, true},
      {"inside a three-column box", {5, 5, 7, 10}, 2, true},
      {"inside a four-column box", {5, 5, 8, 10}, 2, false},
      {"one row high", {5, 5, 20, 5}, 1, false},
      {"inside a one-row box", {5, 5, 20, 5}, 2, true},
  };
  ForEachCase(cases, [](const Case& c) {
    ScreenOn s;
    s.p.console.window = c.window;
    try {
      // Each pass uses the window the previous one left behind, which is what nests the boxes.
      for (int i = 0; i < c.boxes; ++i) DrawFramedBox(s.p, " X ", PanelFrame, kInk, kInk);
      // Reached only when no box raised an error, so a missing error fails here and an unexpected
      // one fails in the handler.
      EXPECT_FALSE(c.range_error);
    } catch (const RuntimeError& error) {
      EXPECT_TRUE(c.range_error);
      EXPECT_EQ(error.number, runtime_error::kRangeCheck);
      EXPECT_EQ(RuntimeErrorLine(error), "Runtime error 201 at DrawFramedBox.");
    }
  });
}

}  // namespace
}  // namespace dkl
