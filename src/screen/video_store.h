// Stores cells straight into video memory at a screen position, with the snow-free timing when
// the console asks for it. The console and the direct writer both store through here.
#pragma once

#include <cstdint>
#include <span>

namespace dkl {

struct Screen;

// Stores the cells from the 1-based screen column and row onwards, in the segment the BIOS mode
// byte selects (B000h in mode 7, B800h otherwise) and with the BIOS column count.
void StoreCells(Screen& s, uint8_t column, uint8_t row, std::span<const uint16_t> cells);

inline uint16_t MakeCell(uint8_t character, uint8_t attribute) {
  return static_cast<uint16_t>((attribute << 8) | character);
}

}  // namespace dkl
