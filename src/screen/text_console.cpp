/*
 * Runs a windowed text console over the BIOS cursor and direct video memory. The cursor position
 * is kept by the video BIOS alone: a write reads it, follows it in local 1-based coordinates and
 * sets it again at the end. Window, attribute and display shape are shared through the Screen's
 * console, so StartConsole comes before the output calls. Callers give window-relative positions,
 * which MoveCursor turns into 0-based BIOS ones, while SetWindow takes screen coordinates.
 */
#include "screen/text_console.h"

#include <string>
#include <vector>

#include "screen/screen.h"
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
void TakeDisplayShape(Screen& s) {
  TextConsole& console = s.console;
  Video& video = s.machine.video();
  const uint8_t mode = video.BiosVideoMode();
  console.columns = video.BiosScreenColumns();
  console.rows = video.ScreenRows();
  // Mode 3 with 50 rows gives 259; SetDisplayMode takes the same form, so a recorded value can be
  // passed back to it.
  console.DisplayMode = static_cast<uint16_t>(mode + (console.rows > 25 ? 256 : 0));
  // Only an adapter without an EGA or VGA BIOS in a colour text mode is a CGA that snows.
  console.SnowFreeWrites = video.CharacterGeneratorRows() == 0 && mode <= 3;
  console.window = {1, 1, static_cast<uint8_t>(console.columns), console.rows};
}

CursorPosition Cursor(Screen& s) {
  return s.machine.video().GetCursorPosition();
}

void ScrollWindowUp(Screen& s) {
  const Window& w = s.console.window;
  s.machine.video().ScrollUp(
      {static_cast<uint8_t>(w.left - 1), static_cast<uint8_t>(w.top - 1),
       static_cast<uint8_t>(w.right - 1), static_cast<uint8_t>(w.bottom - 1)},
      1, s.console.CurrentAttribute);
}

}  // namespace

void StartConsole(Screen& s) {
  Video& video = s.machine.video();
  // The mode is settled first, since the shape and the cell read below depend on it.
  if (!IsTextMode(video.BiosVideoMode())) video.SetVideoMode(3);
  TakeDisplayShape(s);
  const CursorPosition cursor = video.GetCursorPosition();
  const uint16_t segment =
      video.BiosVideoMode() == 7 ? kMonochromeVideoSegment : kColourVideoSegment;
  // Two bytes a cell: cursor row 2, column 5 on 80 columns is (2 * 80 + 5) * 2 = 330.
  const uint32_t offset =
      (static_cast<uint32_t>(cursor.row) * s.console.columns + cursor.column) * 2;
  // The attribute is the cell's high byte; a blinking 0x87 is kept as 0x07.
  s.console.startup_attribute =
      static_cast<uint8_t>((video.LoadVideoCell(segment, offset) >> 8) & ~kBlinkBit);
  s.console.CurrentAttribute = s.console.startup_attribute;
}

void SetDisplayMode(Screen& s, uint16_t mode) {
  s.machine.video().SetVideoMode(static_cast<uint8_t>(mode & 0xFF));
  // The font changes the row count, so it is loaded before the shape is read.
  if ((mode & 0x100) != 0) s.machine.video().LoadFont8x8();
  TakeDisplayShape(s);
  s.console.CurrentAttribute = s.console.startup_attribute;
  ClearWindow(s);
}

void SetWindow(Screen& s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  const TextConsole& console = s.console;
  // A rejected window leaves the old window and the cursor as they were.
  if (x1 > x2 || y1 > y2 || x1 == 0 || y1 == 0 || x2 > console.columns || y2 > console.rows) {
    return;
  }
  s.console.window = {x1, y1, x2, y2};
  MoveCursor(s, 1, 1);
}

void ClearWindow(Screen& s) {
  const Window w = s.console.window;
  // A window shrunk by a framed box is not validated; an empty one clears nothing.
  if (w.right < w.left || w.bottom < w.top) return MoveCursor(s, 1, 1);
  const std::vector<uint16_t> blanks(w.right - w.left + 1u,
                                     MakeCell(' ', s.console.CurrentAttribute));
  // The counter is wider than uint8_t, so the loop also ends for a bottom of 255.
  for (unsigned row = w.top; row <= w.bottom; ++row) {
    StoreCells(s, w.left, static_cast<uint8_t>(row), blanks);
  }
  MoveCursor(s, 1, 1);
}

void MoveCursor(Screen& s, uint8_t x, uint8_t y) {
  const Window& w = s.console.window;
  // With left 10, x 3 is screen column 12 and BIOS column 11. The wide type keeps x 250 at 259,
  // outside the window, instead of wrapping to 3.
  const unsigned column = w.left + x - 1;
  const unsigned row = w.top + y - 1;
  if (x == 0 || y == 0 || column > w.right || row > w.bottom) return;
  s.machine.video().SetCursorPosition(
      {static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1)});
}

void WriteText(Screen& s, std::string_view text) {
  // Console output is checked like every other text output: a pending failure ends here.
  s.runtime.CheckIo();
  const Window w = s.console.window;
  const CursorPosition start = Cursor(s);
  unsigned column = start.column + 1u;
  unsigned row = start.row + 1u;
  auto next_row = [&] {
    // On the bottom row the contents move up and the row number stays.
    if (row < w.bottom) {
      ++row;
    } else {
      ScrollWindowUp(s);
    }
  };
  for (const char c : text) {
    const auto character = static_cast<uint8_t>(c);
    switch (character) {
      case kBell:
        s.machine.video().Beep();
        break;
      case kBackspace:
        // Moves back without erasing, and stops at the window's left edge.
        if (column > w.left) --column;
        break;
      case kCarriageReturn:
        column = w.left;
        break;
      case kLineFeed:
        next_row();
        break;
      default: {
        const uint16_t cell = MakeCell(character, s.console.CurrentAttribute);
        StoreCells(s, static_cast<uint8_t>(column), static_cast<uint8_t>(row), std::span(&cell, 1));
        // Wraps as soon as the last column is filled, so a line of exactly the window's width
        // followed by 13 and 10 leaves an empty row, or scrolls twice at the bottom.
        if (++column > w.right) {
          column = w.left;
          next_row();
        }
      }
    }
  }
  s.machine.video().SetCursorPosition(
      {static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1)});
}

void WriteLine(Screen& s, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  WriteText(s, line);
}

bool KeyAvailable(Screen& s) {
  // The held scan code counts as a key, so a polling caller also collects the second half.
  return s.console.pending_scan.has_value() || s.machine.keyboard().KeyWaiting();
}

uint8_t GetKey(Screen& s) {
  if (s.console.pending_scan) {
    const uint8_t scan = *s.console.pending_scan;
    s.console.pending_scan.reset();
    return scan;
  }
  const BiosKey key = s.machine.keyboard().ReadKey();
  // F1 gives 0 now and 59 on the next call, which empties the slot before the keyboard is read
  // again.
  if (key.character == 0) s.console.pending_scan = key.scan;
  return key.character;
}

uint8_t CursorX(Screen& s) {
  // Undoes MoveCursor: BIOS column 11 with left 10 gives 3.
  return static_cast<uint8_t>(Cursor(s).column + 1 - s.console.window.left + 1);
}

uint8_t CursorY(Screen& s) {
  return static_cast<uint8_t>(Cursor(s).row + 1 - s.console.window.top + 1);
}

void WriteAt(Screen& s, uint8_t x, uint8_t y, std::string_view text) {
  // A position outside the window moves nothing, and the text then starts at the present cursor.
  MoveCursor(s, x, y);
  WriteText(s, text);
}

void SetCursorVisible(Screen& s, bool visible) {
  if (visible) {
    s.machine.video().SetCursorType(7, 8);
  } else {
    s.machine.video().SetCursorType(9, 0);
  }
}

}  // namespace dkl
