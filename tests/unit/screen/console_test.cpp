/*
 * Runs the text console against a virtual machine, from start-up through windows and text output
 * to snow-free stores, keys and cursor shapes. Tests act through the Program and read the outcome
 * from the machine or from the console's own state. StartConsole has to come first, because the
 * colour choice and the mode setting both use the display mode it finds. Window and cursor
 * positions given to the console count from 1, while the machine reports its cursor from 0.
 */
#include <gtest/gtest.h>

#include "program.h"
#include "screen/colour_table.h"
#include "screen/text_console.h"
#include "screen/video_store.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::RowText;

// Brings a console up in the order the steps depend on: find the display mode, choose colours for
// it, then set it.
struct ConsoleOn {
  explicit ConsoleOn(VirtualOptions options = {}) : vm(options), p(vm) {
    StartConsole(p);
    ChooseColourTable(p);
    SetDisplayMode(p, p.console.DisplayMode);
  }
  // Must be declared before p, since members are built in this order and p is constructed from the
  // machine.
  VirtualMachine vm;
  Program p;
};

TEST(ColourTableTest, ColourSetOnlyForColourModesOf25Rows) {
  struct Case {
    uint16_t display_mode;
    bool colour;
  };
  for (const Case c : {Case{3, true}, Case{1, true}, Case{0, false}, Case{2, false}, Case{7, false},
                       Case{3 + 256, false}}) {
    VirtualMachine vm;
    Program p(vm);
    // Assigned directly, so the choice is tested for modes that start-up would not necessarily
    // report.
    p.console.DisplayMode = c.display_mode;
    ChooseColourTable(p);
    SCOPED_TRACE(c.display_mode);
    EXPECT_EQ(p.colours.BackdropChar, c.colour ? 219 : 176);
    EXPECT_EQ(p.colours[ColourIndex::kPrompt], c.colour ? 0x9C : 0x8F);
    EXPECT_EQ(p.colours[ColourIndex::kBackdrop], c.colour ? 0x71 : 0x07);
    EXPECT_EQ(p.colours[ColourIndex::kTitle], c.colour ? 0x4F : 0x7F);
  }
}

// Start-up keeps a text mode as it is, adds 256 when the 8x8 font is loaded, and asks for
// snow-free writes on the CGA alone.
TEST(ConsoleStartTest, TakesTheDisplayAsFound) {
  struct Case {
    AdapterKind adapter;
    uint8_t mode;
    bool tall_font;
    uint16_t display_mode;
    bool snow_free;
  };
  const Case cases[] = {
      {AdapterKind::kVga, 3, false, 3, false},      {AdapterKind::kCga, 3, false, 3, true},
      {AdapterKind::kCga, 1, false, 1, true},       {AdapterKind::kVga, 7, false, 7, false},
      {AdapterKind::kVga, 0x13, false, 3, false},  // graphics mode replaced by mode 3
      {AdapterKind::kVga, 3, true, 3 + 256, false}, {AdapterKind::kEga, 3, true, 3 + 256, false},
  };
  for (const Case& c : cases) {
    VirtualOptions options;
    options.adapter = c.adapter;
    options.video_mode = c.mode;
    VirtualMachine vm(options);
    // Loaded before StartConsole, which has to find the tall screen already in place.
    if (c.tall_font) vm.LoadFont8x8();
    Program p(vm);
    StartConsole(p);
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_EQ(p.console.DisplayMode, c.display_mode);
    EXPECT_EQ(p.console.SnowFreeWrites, c.snow_free);
  }
}

// Bit 7 of an attribute is the blink bit, so 0x9E without it is 0x1E.
TEST(ConsoleStartTest, StartupAttributeComesFromUnderTheCursorWithoutBlink) {
  VirtualOptions options;
  options.startup_attribute = 0x9E;
  ConsoleOn on(options);
  EXPECT_EQ(on.p.console.startup_attribute, 0x1E);
  EXPECT_EQ(on.p.console.CurrentAttribute, 0x1E);
  // Setting the mode again clears the screen in that attribute.
  EXPECT_EQ(on.vm.AttributeAt(40, 12), 0x1E);
}

// The display mode here carries the added 256, so setting it must bring back all 50 rows, and the
// window must reach down to the last of them.
TEST(ConsoleStartTest, TallScreenIsSetAgainWithTheSmallFont) {
  VirtualMachine vm;
  vm.LoadFont8x8();
  Program p(vm);
  StartConsole(p);
  SetDisplayMode(p, p.console.DisplayMode);
  EXPECT_EQ(vm.ScreenRows(), 50);
  EXPECT_EQ(p.console.window.bottom, 50);
}

// The cases cover left beyond right, top beyond bottom, a zero coordinate, and an edge past column
// 80 or row 25. Window position 2, 2 in a window starting at 3, 4 is screen column 3 + 2 - 1 = 4
// and row 5, which the machine reports as 3 and 4.
TEST(SetWindowTest, InvalidRectanglesChangeNeitherWindowNorCursor) {
  struct Case {
    uint8_t x1, y1, x2, y2;
  };
  for (const Case c : {Case{10, 5, 9, 6}, Case{5, 10, 6, 9}, Case{0, 1, 10, 10}, Case{1, 0, 10, 10},
                       Case{1, 1, 81, 25}, Case{1, 1, 80, 26}}) {
    ConsoleOn on;
    SetWindow(on.p, 3, 4, 20, 10);
    MoveCursor(on.p, 2, 2);
    SetWindow(on.p, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(on.p.console.window.left, 3);
    EXPECT_EQ(on.p.console.window.bottom, 10);
    EXPECT_EQ(on.vm.GetCursorPosition().column, 3);  // screen column 4, 0-based
    EXPECT_EQ(on.vm.GetCursorPosition().row, 4);
  }
}

TEST(SetWindowTest, ValidRectangleMovesTheCursorToItsCorner) {
  ConsoleOn on;
  SetWindow(on.p, 5, 8, 75, 16);
  EXPECT_EQ(on.vm.GetCursorPosition().column, 4);
  EXPECT_EQ(on.vm.GetCursorPosition().row, 7);
}

// Columns 3 to 5 become blanks in 0x4F; column 6 keeps its x and its old attribute 0x07, which
// shows that the clearing stops at the window's edge.
TEST(ClearWindowTest, ClearsOnlyTheWindowInTheCurrentAttribute) {
  ConsoleOn on;
  WriteText(on.p, std::string(80, 'x'));
  SetWindow(on.p, 3, 1, 5, 1);
  on.p.console.CurrentAttribute = 0x4F;
  ClearWindow(on.p);
  EXPECT_EQ(RowText(on.vm, 1), "xx   " + std::string(75, 'x'));
  EXPECT_EQ(on.vm.AttributeAt(3, 1), 0x4F);
  EXPECT_EQ(on.vm.AttributeAt(6, 1), 0x07);
}

// The window is 5 by 2, so a to e fill the first row and f to j the second. Writing j moves the
// cursor past the last cell, which scrolls at once, without waiting for another character. The new
// bottom row is blank in the current attribute, and the cursor stands at its start.
TEST(WriteTextTest, WrapsAtTheRightEdgeAndScrollsAtTheBottom) {
  ConsoleOn on;
  SetWindow(on.p, 11, 3, 15, 4);
  on.p.console.CurrentAttribute = 0x2E;
  WriteText(on.p, "abcdefghij");
  // The last column of the bottom row was written: the window scrolled up one row.
  EXPECT_EQ(on.vm.ScreenRow(3).substr(10, 5), "fghij");
  EXPECT_EQ(on.vm.ScreenRow(4).substr(10, 5), "     ");
  EXPECT_EQ(on.vm.AttributeAt(11, 4), 0x2E);
  EXPECT_EQ(CursorX(on.p), 1);
  EXPECT_EQ(CursorY(on.p), 2);
  // Outside the window nothing moved.
  EXPECT_EQ(on.vm.ScreenRow(3).substr(0, 10), std::string(10, ' '));
}

// Each step starts where the last one left the cursor. After the backspaces it is in column 1, so
// 12 takes it to column 3, where the 3 lands one row down. The return and the 4 leave it in column
// 2, and the bell does not move it.
TEST(WriteTextTest, ControlCharacters) {
  ConsoleOn on;
  SetWindow(on.p, 11, 3, 30, 10);
  WriteText(on.p, "abc\b\bX");  // back twice, then overwrite
  EXPECT_EQ(on.vm.ScreenRow(3).substr(10, 3), "aXc");
  WriteText(on.p, "\b\b\b\b\b\b");  // stops at the left edge
  EXPECT_EQ(CursorX(on.p), 1);
  WriteText(on.p, "12\n3");  // line feed keeps the column
  EXPECT_EQ(on.vm.ScreenRow(4).substr(10, 3), "  3");
  WriteText(on.p, "\r4");
  EXPECT_EQ(on.vm.ScreenRow(4).substr(10, 3), "4 3");
  EXPECT_FALSE(on.vm.beeped());
  WriteText(on.p, "\a");
  EXPECT_TRUE(on.vm.beeped());
  EXPECT_EQ(CursorX(on.p), 2);
}

// An I/O error left unchecked surfaces at the next write: the exception carries the pending number
// and the name given to the enclosing OperationScope, which must therefore still be alive during
// the call.
TEST(WriteTextTest, PendingFailureWritesNothingAndEndsTheProgram) {
  ConsoleOn on;
  on.p.runtime.SetIoResult(103);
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

// Column 21 does not exist in a window 20 wide, so the move is ignored but the text is still
// written, at 3, 2.
TEST(WriteAtTest, PositionOutsideTheWindowWritesAtTheCursor) {
  ConsoleOn on;
  SetWindow(on.p, 1, 1, 20, 5);
  MoveCursor(on.p, 3, 2);
  WriteAt(on.p, 21, 1, "here");
  EXPECT_EQ(RowText(on.vm, 2), "  here");
}

TEST(VideoStoreTest, SnowFreeWritesWaitForARetraceForEveryCell) {
  for (const AdapterKind adapter : {AdapterKind::kCga, AdapterKind::kVga}) {
    VirtualOptions options;
    options.adapter = adapter;
    ConsoleOn on(options);
    // Starting the console may already have used these counters, so only the differences count.
    const uint32_t reads_before = on.vm.video().status_port_reads();
    const uint32_t stores_before = on.vm.video_stores();
    const uint32_t safe_before = on.vm.snow_safe_stores();
    WriteText(on.p, "snow");
    const uint32_t stores = on.vm.video_stores() - stores_before;
    EXPECT_EQ(stores, 4u);
    if (adapter == AdapterKind::kCga) {
      EXPECT_EQ(on.vm.snow_safe_stores() - safe_before, 4u);
      // At least two reads for each of the four cells: one that sees no retrace and one that sees
      // it begin.
      EXPECT_GE(on.vm.video().status_port_reads() - reads_before, 8u);
    } else {
      EXPECT_EQ(on.vm.video().status_port_reads(), reads_before);
    }
    EXPECT_TRUE(on.vm.video().interrupts_enabled());
  }
}

// Offset 2 is the second cell of the first row, and the low byte of a cell is its character.
TEST(VideoStoreTest, MonochromeModeWritesToTheMonochromeSegment) {
  VirtualOptions options;
  options.video_mode = 7;
  ConsoleOn on(options);
  StoreCells(on.p, 2, 1, std::vector<uint16_t>{MakeCell('M', 0x07)});
  EXPECT_EQ(on.vm.video().Load(kMonochromeVideoSegment, 2) & 0xFF, 'M');
  EXPECT_NE(on.vm.video().Load(kColourVideoSegment, 2) & 0xFF, 'M');
}

// One extended key takes two GetKey calls. Between them KeyAvailable must stay true, or a caller
// that polls first would miss the scan code.
TEST(KeyboardTest, KeyWithoutCharacterGivesZeroThenItsScanCode) {
  ConsoleOn on;
  on.vm.PushExtendedKey(72);
  on.vm.PushKeys("a");
  EXPECT_TRUE(KeyAvailable(on.p));
  EXPECT_EQ(GetKey(on.p), 0);
  EXPECT_TRUE(KeyAvailable(on.p));
  EXPECT_EQ(GetKey(on.p), 72);
  EXPECT_EQ(GetKey(on.p), 'a');
  EXPECT_FALSE(KeyAvailable(on.p));
}

TEST(CursorTest, VisibleAndHiddenCursorShapes) {
  ConsoleOn on;
  SetCursorVisible(on.p, false);
  EXPECT_EQ(on.vm.video().cursor_start_line(), 9);
  EXPECT_EQ(on.vm.video().cursor_end_line(), 0);
  EXPECT_FALSE(on.vm.video().cursor_visible());
  SetCursorVisible(on.p, true);
  EXPECT_EQ(on.vm.video().cursor_start_line(), 7);
  EXPECT_EQ(on.vm.video().cursor_end_line(), 8);
}

}  // namespace
}  // namespace dkl
