// Line input at the cursor.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace dkl {

struct Screen;

// Reads a line of at most `width` characters at the cursor: letters upper-cased, Backspace
// deletes, Enter ends; other control keys and keys typed into a full field are ignored.
Text<> InputLine(Screen& s, int16_t width);
// The same; `keys_dropped` tells whether a character key came while the field was full.
Text<> InputLine(Screen& s, int16_t width, bool& keys_dropped);

}  // namespace dkl
