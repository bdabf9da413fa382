// The text console: cursor-based output inside a current window in the current attribute,
// stored straight into video memory, and the keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dkl {

struct Screen;

// The current window, 1-based screen coordinates, inclusive.
struct Window {
  uint8_t left = 1;
  uint8_t top = 1;
  uint8_t right = 80;
  uint8_t bottom = 25;
};

struct TextConsole {
  Window window;
  uint8_t CurrentAttribute = 0x07;
  uint8_t startup_attribute = 0x07;  // found under the cursor at start, blink bit cleared
  uint16_t DisplayMode = 3;          // BIOS mode, plus 256 with more than 25 rows
  bool SnowFreeWrites = false;
  uint16_t columns = 80;
  uint8_t rows = 25;
  std::optional<uint8_t> pending_scan;  // the scan code GetKey returns after a 0
};

// Takes the display as it is found (replacing a mode other than 0-3 and 7 by mode 3), records
// DisplayMode and the start-up attribute, and derives SnowFreeWrites.
void StartConsole(Screen& s);
// Sets the text mode again (the 8x8 font with mode + 256): screen cleared, whole-screen window,
// cursor top-left, start-up attribute current.
void SetDisplayMode(Screen& s, uint16_t mode);
void SetWindow(Screen& s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void ClearWindow(Screen& s);
void MoveCursor(Screen& s, uint8_t x, uint8_t y);  // window-relative, ignored outside it
// Writes at the cursor; 7 bell, 8 back, 13 left edge, 10 down; wraps and scrolls in the window.
// A pending I/O failure makes it write nothing and end the program with that error.
void WriteText(Screen& s, std::string_view text);
void WriteLine(Screen& s, std::string_view text);  // the text, then 13 and 10
// MoveCursor(x, y), then WriteText(text).
void WriteAt(Screen& s, uint8_t x, uint8_t y, std::string_view text);
// Visible: cursor lines 7 to 8; hidden: 9 to 0.
void SetCursorVisible(Screen& s, bool visible);
bool KeyAvailable(Screen& s);
uint8_t GetKey(Screen& s);  // 0 for a key without a character, then its scan code

// The cursor in window-relative coordinates (for tests and callers that need WhereX/WhereY).
uint8_t CursorX(Screen& s);
uint8_t CursorY(Screen& s);

}  // namespace dkl
