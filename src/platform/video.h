// The video role: the BIOS video service and its data bytes, video memory at B800h/B000h, the
// CGA status port with interrupt masking for the retrace wait, the speaker and the interrupt
// vectors the runtime exchanges. The text console of screen/ is written on top of it.
#pragma once

#include <cstdint>
#include <span>

namespace dkl {

struct CursorPosition {
  uint8_t column = 0;  // 0-based, as the BIOS keeps it
  uint8_t row = 0;
};

// A rectangle of screen cells, 0-based and inclusive, as the BIOS scroll service takes it.
struct CellRectangle {
  uint8_t left = 0;
  uint8_t top = 0;
  uint8_t right = 0;
  uint8_t bottom = 0;
};

inline constexpr uint16_t kColourVideoSegment = 0xB800;
inline constexpr uint16_t kMonochromeVideoSegment = 0xB000;
inline constexpr uint16_t kCgaStatusPort = 0x3DA;

class Video {
 public:
  virtual ~Video() = default;

  // --- BIOS video (INT 10h) and its data bytes ---
  virtual uint8_t BiosVideoMode() = 0;          // 0040:0049
  virtual uint16_t BiosScreenColumns() = 0;     // 0040:004A
  virtual uint8_t ScreenRows() = 0;             // 25, or 43/50 with the 8x8 font
  virtual void SetVideoMode(uint8_t mode) = 0;  // AH=00h: clears the screen, 25 rows, cursor home
  virtual void LoadFont8x8() = 0;               // AX=1112h: 43 rows on EGA, 50 on VGA, else nothing
  // AX=1130h, BH=0, DL preset to 0: the DL returned (rows - 1 on EGA/VGA, 0 on older adapters).
  virtual uint8_t CharacterGeneratorRows() = 0;
  virtual void SetCursorType(uint8_t start_line, uint8_t end_line) = 0;  // AH=01h
  virtual void SetCursorPosition(CursorPosition position) = 0;           // AH=02h, page 0
  virtual CursorPosition GetCursorPosition() = 0;                        // AH=03h, page 0
  // AH=06h: scrolls the rectangle up by `lines` (0 blanks it), new rows blank in `attribute`.
  virtual void ScrollUp(CellRectangle rectangle, uint8_t lines, uint8_t attribute) = 0;
  virtual void Beep() = 0;

  // --- Video memory and the CGA status port ---
  // A cell is the character in the low byte and the attribute in the high byte.
  virtual uint16_t LoadVideoCell(uint16_t segment, uint32_t offset) = 0;
  virtual void StoreVideoCell(uint16_t segment, uint32_t offset, uint16_t cell) = 0;
  virtual void StoreVideoBlock(uint16_t segment, uint32_t offset,
                               std::span<const uint16_t> cells) = 0;
  virtual uint8_t ReadPort(uint16_t port) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

  // --- Interrupt vectors (DOS 35h and 25h) ---
  virtual uint32_t GetVector(uint8_t number) = 0;
  virtual void SetVector(uint8_t number, uint32_t address) = 0;
};

}  // namespace dkl
