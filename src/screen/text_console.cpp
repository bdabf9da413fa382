/*
 * Keeps a window, a current attribute and the display's shape, and writes text through them into
 * video memory. StartConsole must run first, because window checks and cell offsets depend on the
 * shape it records. Windows count from 1 while the video interface counts from 0, so positions are
 * converted at each crossing. Output starts from the adapter's cursor and puts it back at the end,
 * so successive writes continue one another.
 */
#include "screen/text_console.h"

#include <string>
#include <vector>

#include "screen/program.h"
#include "screen/video_store.h"

namespace dkl {

namespace {

constexpr uint8_t kBell = 7;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBlinkBit = 0x80;

bool IsTextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}

// Reads the display's shape from the BIOS and derives what depends on it.
void TakeDisplayShape(Program& p) {
  TextConsole& console = p.console;
  Video& video = p.machine.video();
  const uint8_t mode = video.BiosVideoMode();
  console.columns = video.BiosScreenColumns();
  console.rows = video.ScreenRows();
  // Mode 3 with 50 rows is recorded as 3 + 256 = 259, the form SetDisplayMode takes back.
  console.DisplayMode = static_cast<uint16_t>(mode + (console.rows > 25 ? 256 : 0));
  // Only an adapter without an EGA or VGA BIOS in a colour text mode is a CGA that snows.
  console.SnowFreeWrites = video.CharacterGeneratorRows() == 0 && mode <= 3;
  console.window = {1, 1, static_cast<uint8_t>(console.columns), console.rows};
}

CursorPosition Cursor(Program& p) {
  return p.machine.video().GetCursorPosition();
}

void ScrollWindowUp(Program& p) {
  const Window& w = p.console.window;
  p.machine.video().ScrollUp(
      {static_cast<uint8_t>(w.left - 1), static_cast<uint8_t>(w.top - 1),
       static_cast<uint8_t>(w.right - 1), static_cast<uint8_t>(w.bottom - 1)},
      1, p.console.CurrentAttribute);
}

}  // namespace

void StartConsole(Program& p) {
  Video& video = p.machine.video();
  // The mode is replaced before the shape is read, so columns, rows and window describe the new
  // mode.
  if (!IsTextMode(video.BiosVideoMode())) video.SetVideoMode(3);
  TakeDisplayShape(p);
  const CursorPosition cursor = video.GetCursorPosition();
  const uint16_t segment =
      video.BiosVideoMode() == 7 ? kMonochromeVideoSegment : kColourVideoSegment;
  // Each cell takes two bytes: a cursor at row 2, column 5 of an 80-column screen, counted from 0,
  // gives (2 * 80 + 5) * 2 = 330.
  const uint32_t offset =
      (static_cast<uint32_t>(cursor.row) * p.console.columns + cursor.column) * 2;
  // The attribute is the cell's high byte: 0x9741 gives 0x97, and without the blink bit 0x17.
  p.console.startup_attribute =
      static_cast<uint8_t>((video.LoadVideoCell(segment, offset) >> 8) & ~kBlinkBit);
  p.console.CurrentAttribute = p.console.startup_attribute;
}

void SetDisplayMode(Program& p, uint16_t mode) {
  p.machine.video().SetVideoMode(static_cast<uint8_t>(mode & 0xFF));
  // The font changes how many rows fit, so it is loaded before the shape is read.
  if ((mode & 0x100) != 0) p.machine.video().LoadFont8x8();
  TakeDisplayShape(p);
  // Set before ClearWindow, which fills the screen with the current attribute.
  p.console.CurrentAttribute = p.console.startup_attribute;
  ClearWindow(p);
}

// A rectangle that is reversed, starts at 0 or reaches past the screen is ignored, leaving both
// window and cursor as they were.
void SetWindow(Program& p, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  const TextConsole& console = p.console;
  if (x1 > x2 || y1 > y2 || x1 == 0 || y1 == 0 || x2 > console.columns || y2 > console.rows) {
    return;
  }
  p.console.window = {x1, y1, x2, y2};
  MoveCursor(p, 1, 1);
}

void ClearWindow(Program& p) {
  const Window w = p.console.window;
  // A window shrunk by a framed box is not validated; an empty one clears nothing.
  if (w.right < w.left || w.bottom < w.top) return MoveCursor(p, 1, 1);
  const std::vector<uint16_t> blanks(w.right - w.left + 1u,
                                     MakeCell(' ', p.console.CurrentAttribute));
  for (unsigned row = w.top; row <= w.bottom; ++row) {
    StoreCells(p, w.left, static_cast<uint8_t>(row), blanks);
  }
  MoveCursor(p, 1, 1);
}

void MoveCursor(Program& p, uint8_t x, uint8_t y) {
  const Window& w = p.console.window;
  const unsigned column = w.left + x - 1;
  const unsigned row = w.top + y - 1;
  // Ignoring the move leaves the cursor where it was, so text written next appears at the old
  // place.
  if (x == 0 || y == 0 || column > w.right || row > w.bottom) return;
  p.machine.video().SetCursorPosition(
      {static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1)});
}

void WriteText(Program& p, std::string_view text) {
  // Console output is checked like every other text output: a pending failure ends here.
  p.runtime.CheckIo();
  const Window w = p.console.window;
  const CursorPosition start = Cursor(p);
  unsigned column = start.column + 1u;
  unsigned row = start.row + 1u;
  // On the bottom row the row number stays and the window's contents move up instead.
  auto next_row = [&] {
    if (row < w.bottom) {
      ++row;
    } else {
      ScrollWindowUp(p);
    }
  };
  for (const char c : text) {
    const auto character = static_cast<uint8_t>(c);
    switch (character) {
      case kBell:
        p.machine.video().Beep();
        break;
      case kBackspace:
        // Only moves back, stopping at the left edge; a caller that wants the character erased
        // must write a blank over it.
        if (column > w.left) --column;
        break;
      case kCarriageReturn:
        column = w.left;
        break;
      case kLineFeed:
        next_row();
        break;
      default: {
        const uint16_t cell = MakeCell(character, p.console.CurrentAttribute);
        StoreCells(p, static_cast<uint8_t>(column), static_cast<uint8_t>(row), std::span(&cell, 1));
        // Wraps as soon as the last column is filled, without waiting for another character. Text
        // that exactly fills the bottom row therefore scrolls the window at once.
        if (++column > w.right) {
          column = w.left;
          next_row();
        }
      }
    }
  }
  p.machine.video().SetCursorPosition(
      {static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1)});
}

void WriteLine(Program& p, std::string_view text) {
  std::string line(text);
  // Both are needed: 13 only returns to the left edge and 10 only moves down.
  line += "\r\n";
  WriteText(p, line);
}

bool KeyAvailable(Program& p) {
  // A held scan code counts as a waiting key, so a caller that polls before reading also gets the
  // second half of a function key.
  return p.console.pending_scan.has_value() || p.machine.keyboard().KeyWaiting();
}

uint8_t GetKey(Program& p) {
  if (p.console.pending_scan) {
    const uint8_t scan = *p.console.pending_scan;
    p.console.pending_scan.reset();
    return scan;
  }
  const BiosKey key = p.machine.keyboard().ReadKey();
  // F1 has no character and scan code 59, so this call returns 0 and the next returns 59 without
  // reading the keyboard.
  if (key.character == 0) p.console.pending_scan = key.scan;
  return key.character;
}

uint8_t CursorX(Program& p) {
  // Undoes MoveCursor's conversion: adapter column 20 in a window starting at 13 gives 20 + 1 - 13
  // + 1 = 9.
  return static_cast<uint8_t>(Cursor(p).column + 1 - p.console.window.left + 1);
}

uint8_t CursorY(Program& p) {
  return static_cast<uint8_t>(Cursor(p).row + 1 - p.console.window.top + 1);
}

void WriteAt(Program& p, uint8_t x, uint8_t y, std::string_view text) {
  MoveCursor(p, x, y);
  WriteText(p, text);
}

void SetCursorVisible(Program& p, bool visible) {
  if (visible) {
    p.machine.video().SetCursorType(7, 8);
  } else {
    p.machine.video().SetCursorType(9, 0);
  }
}

}  // namespace dkl
