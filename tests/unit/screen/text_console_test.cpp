/*
 * Checks the console from start-up to key input: the display state it takes over, the window that
 * bounds and offsets the output, the text writer, the keyboard and the cursor shape. Most tests
 * start from ScreenOn, which also sets the display mode; those about the state found at start
 * build the machine and the program by hand to arrange it first. Window and cursor positions given
 * to the console count from 1 within the window, while the machine reports the cursor from 0 on
 * the screen.
 */
#include "screen/text_console.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "program/program.h"
#include "screen/colour_table.h"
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

TEST(ConsoleStartTest, TakesTheDisplayAsFound) {
  // {adapter, video mode, whether the 8x8 font is loaded} and {display mode, snow-free writes}.
  const std::vector<TestCase<std::tuple<AdapterKind, int, bool>, std::tuple<uint16_t, bool>>>
      cases = {
          {{AdapterKind::kVga, 3, false}, {3, false}},
          {{AdapterKind::kCga, 3, false}, {3, true}},
          {{AdapterKind::kCga, 1, false}, {1, true}},
          {{AdapterKind::kVga, 7, false}, {7, false}},
          {{AdapterKind::kVga, 0x13, false}, {3, false}},  // graphics mode replaced by mode 3
          {{AdapterKind::kVga, 3, true}, {3 + 256, false}},
          {{AdapterKind::kEga, 3, true}, {3 + 256, false}},
      };
  // StartConsole alone is called here, not ScreenOn, so the result is what it found and not what a
  // later SetDisplayMode made of it.
  ExpectCases(cases, [](AdapterKind adapter, int mode, bool tall_font) {
    VirtualOptions options;
    options.adapter = adapter;
    options.video_mode = static_cast<uint8_t>(mode);
    VirtualMachine vm(options);
    // The font has to be loaded before StartConsole, which adds 256 to the mode when it finds the
    // font in use.
    if (tall_font) vm.video().LoadFont8x8();
    Program p(vm);
    StartConsole(p);
    return std::tuple<uint16_t, bool>{p.console.DisplayMode, p.console.SnowFreeWrites};
  });
}

TEST(ConsoleStartTest, StartupAttributeComesFromUnderTheCursorWithoutBlink) {
  VirtualOptions options;
  // Bit 7 of a text attribute is blink. Clearing it turns 0x9E into 0x1E and keeps both colours.
  options.startup_attribute = 0x9E;
  ScreenOn on(options);
  EXPECT_EQ(on.p.console.startup_attribute, 0x1E);
  EXPECT_EQ(on.p.console.CurrentAttribute, 0x1E);
  // Setting the mode again clears the screen in that attribute.
  EXPECT_EQ(on.vm.AttributeAt(40, 12), 0x1E);
}

TEST(ConsoleStartTest, TallScreenIsSetAgainWithTheSmallFont) {
  VirtualMachine vm;
  vm.video().LoadFont8x8();
  Program p(vm);
  StartConsole(p);
  // The mode word still carries the 256 for the small font, so setting it must bring back 50 rows
  // and a window reaching down to the last of them.
  SetDisplayMode(p, p.console.DisplayMode);
  EXPECT_EQ(vm.video().ScreenRows(), 50);
  EXPECT_EQ(p.console.window.bottom, 50);
}

TEST(SetWindowTest, InvalidRectanglesChangeNeitherWindowNorCursor) {
  // {x1, y1, x2, y2}
  const std::vector<std::tuple<int, int, int, int>> cases = {
      {10, 5, 9, 6}, {5, 10, 6, 9}, {0, 1, 10, 10}, {1, 0, 10, 10}, {1, 1, 81, 25}, {1, 1, 80, 26}};
  // Each rectangle breaks a single rule: left beyond right, top beyond bottom, a zero column, a
  // zero row, a column past 80 or a row past 25.
  ForEachCase(cases, [](const auto& c) {
    const auto [x1, y1, x2, y2] = c;
    ScreenOn on;
    SetWindow(on.p, 3, 4, 20, 10);
    // An accepted window would send the cursor to its corner, so the cursor is first moved away
    // from it. Position 2, 2 in a window at 3, 4 is screen column 4, row 5.
    MoveCursor(on.p, 2, 2);
    SetWindow(on.p, static_cast<uint8_t>(x1), static_cast<uint8_t>(y1), static_cast<uint8_t>(x2),
              static_cast<uint8_t>(y2));
    EXPECT_EQ(on.p.console.window.left, 3);
    EXPECT_EQ(on.p.console.window.bottom, 10);
    EXPECT_EQ(on.vm.video().GetCursorPosition().column, 3);  // screen column 4, 0-based
    EXPECT_EQ(on.vm.video().GetCursorPosition().row, 4);
  });
}

TEST(SetWindowTest, ValidRectangleMovesTheCursorToItsCorner) {
  ScreenOn on;
  SetWindow(on.p, 5, 8, 75, 16);
  EXPECT_EQ(on.vm.video().GetCursorPosition().column, 4);
  EXPECT_EQ(on.vm.video().GetCursorPosition().row, 7);
}

TEST(ClearWindowTest, ClearsOnlyTheWindowInTheCurrentAttribute) {
  ScreenOn on;
  WriteText(on.p, std::string(80, 'x'));
  SetWindow(on.p, 3, 1, 5, 1);
  on.p.console.CurrentAttribute = 0x4F;
  ClearWindow(on.p);
  EXPECT_EQ(RowText(on.vm, 1), "xx   " + std::string(75, 'x'));
  EXPECT_EQ(on.vm.AttributeAt(3, 1), 0x4F);
  EXPECT_EQ(on.vm.AttributeAt(6, 1), 0x07);
}

TEST(WriteTextTest, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  ScreenOn on;
  // The window is five columns by two rows: "abcde" fills the upper row and "fghij" the lower.
  // Writing the "j" scrolls at once, without waiting for another character.
  SetWindow(on.p, 11, 3, 15, 4);
  on.p.console.CurrentAttribute = 0x2E;
  WriteText(on.p, "abcdefghij");
  // The last column of the bottom row was written: the window scrolled up one row.
  EXPECT_EQ(on.vm.ScreenRow(3).substr(10, 5), "fghij");
  EXPECT_EQ(on.vm.ScreenRow(4).substr(10, 5), "     ");
  // The row that scrolling opens takes the current attribute, not the one the screen had before.
  EXPECT_EQ(on.vm.AttributeAt(11, 4), 0x2E);
  EXPECT_EQ(CursorX(on.p), 1);
  EXPECT_EQ(CursorY(on.p), 2);
  // Outside the window nothing moved.
  EXPECT_EQ(on.vm.ScreenRow(3).substr(0, 10), std::string(10, ' '));
}

TEST(WriteTextTest, ControlCharacters) {
  ScreenOn on;
  SetWindow(on.p, 11, 3, 30, 10);
  WriteText(on.p, "abc\b\bX");  // back twice, then overwrite
  // Backspace moves the cursor without erasing, so the "c" is still there after "X" replaces the
  // "b".
  EXPECT_EQ(on.vm.ScreenRow(3).substr(10, 3), "aXc");
  WriteText(on.p, "\b\b\b\b\b\b");  // stops at the left edge
  EXPECT_EQ(CursorX(on.p), 1);
  WriteText(on.p, "12\n3");  // line feed keeps the column
  // After "12" the cursor is in column 3, and the line feed moves it down in that column.
  EXPECT_EQ(on.vm.ScreenRow(4).substr(10, 3), "  3");
  WriteText(on.p, "\r4");
  EXPECT_EQ(on.vm.ScreenRow(4).substr(10, 3), "4 3");
  EXPECT_FALSE(on.vm.beeped());
  WriteText(on.p, "\a");
  EXPECT_TRUE(on.vm.beeped());
  // The bell neither prints nor moves: the cursor is still where the "4" left it.
  EXPECT_EQ(CursorX(on.p), 2);
}

TEST(WriteTextTest, PendingFailureWritesNothingAndEndsTheProgram) {
  ScreenOn on;
  on.p.runtime.SetIoResult(103);
  // The scope supplies the name that the error reports in its where member.
  const OperationScope scope(on.p.runtime, "CleanArchive");
  try {
    WriteText(on.p, "lost");
    FAIL() << "no runtime error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number, 103);
    EXPECT_EQ(error.where, "CleanArchive");
  }
  EXPECT_EQ(RowText(on.vm, 1), "");
}

TEST(WriteAtTest, PositionOutsideTheWindowWritesAtTheCursor) {
  ScreenOn on;
  SetWindow(on.p, 1, 1, 20, 5);
  MoveCursor(on.p, 3, 2);
  // Column 21 is one past the window's right edge, so the move is refused while the text is still
  // written, at 3, 2.
  WriteAt(on.p, 21, 1, "here");
  EXPECT_EQ(RowText(on.vm, 2), "  here");
}

TEST(KeyboardTest, KeyWithoutCharacterGivesZeroThenItsScanCode) {
  ScreenOn on;
  on.vm.PushExtendedKey(72);
  on.vm.PushKeys("a");
  EXPECT_TRUE(KeyAvailable(on.p));
  EXPECT_EQ(GetKey(on.p), 0);
  // One extended key takes two GetKey calls, so input must still be reported as available between
  // its two halves.
  EXPECT_TRUE(KeyAvailable(on.p));
  EXPECT_EQ(GetKey(on.p), 72);
  EXPECT_EQ(GetKey(on.p), 'a');
  EXPECT_FALSE(KeyAvailable(on.p));
}

TEST(CursorTest, VisibleAndHiddenCursorShapes) {
  ScreenOn on;
  SetCursorVisible(on.p, false);
  // A start line below the end line leaves no scan line to draw, which is how the cursor is
  // hidden.
  EXPECT_EQ(on.vm.adapter().cursor_start_line(), 9);
  EXPECT_EQ(on.vm.adapter().cursor_end_line(), 0);
  EXPECT_FALSE(on.vm.adapter().cursor_visible());
  SetCursorVisible(on.p, true);
  EXPECT_EQ(on.vm.adapter().cursor_start_line(), 7);
  EXPECT_EQ(on.vm.adapter().cursor_end_line(), 8);
}

}  // namespace
}  // namespace dkl
