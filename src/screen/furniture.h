// The program's screen vocabulary: backdrop and shadow areas, the title area, the drive-walk
// status screen with its six value fields, and line input.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"
#include "screen/colour_table.h"

namespace dkl {

struct Program;

// Fills the screen rectangle with the backdrop character in the attribute (a value, not an
// index); the rectangle stays the current window.
void FillArea(Program& p, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute);

// The title box with its shadow and the two rules across rows 2 and 3, captioned with the
// program's name, its version and the notice line. Expects the backdrop drawn and Normal
// selected; leaves the title box's interior as the window and Title selected.
void DrawTitleArea(Program& p);

// The whole drive-walk status screen: backdrop, title area, six panels with their shadows.
// Leaves the whole screen as the window.
void DrawStatusScreen(Program& p);

// What a status field shows of the value it is given.
enum class FieldText : uint8_t {
  kAfterDrive,      // DriveText, then the value
  kAsGiven,         // the value unchanged
  kGrouped,         // the value grouped in threes
  kGroupedOrBlank,  // grouped, or nothing for an empty value
};

// One value field of the status screen, on the single interior row of its panel.
struct StatusField {
  char code = 0;
  uint8_t column = 0;  // screen coordinates of the field's first cell
  uint8_t row = 0;
  uint8_t width = 0;  // cells cleared before the text is written
  ColourIndex colour = ColourIndex::kNormal;
  FieldText text = FieldText::kAsGiven;
};

// The field with the code (case-sensitive), if there is one.
std::optional<StatusField> FindStatusField(char code);

// Clears the field and writes the value's text in the field's colour, with the whole screen as
// the window. An unknown code changes nothing. The text is not cut to the field.
void ShowStatusField(Program& p, char code, const Text<>& value);

// Reads a line of at most `width` characters at the cursor: letters upper-cased, Backspace
// deletes, Enter ends; other control keys and keys typed into a full field are ignored.
Text<> InputLine(Program& p, int16_t width);

}  // namespace dkl
