// The six value fields of the drive-walk status screen.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"
#include "screen/colour_table.h"

namespace dkl {

struct Program;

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
// the window, cut to the field's width so it never runs out of its panel. An unknown code
// changes nothing. Off the screen (plain_output.h) the value goes to the progress line instead.
void ShowStatusField(Program& p, char code, const Text<>& value);

}  // namespace dkl
