// The six value fields of the drive-walk status screen.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/text.h"
#include "screen/colour_table.h"

namespace dkl {

struct Screen;

// What a status field shows of the value it is given.
enum class FieldText : uint8_t {
  kAfterDrive,      // the drive, then the value
  kAsGiven,         // the value unchanged
  kGrouped,         // the value grouped in threes
  kGroupedOrBlank,  // grouped, or nothing for an empty value
};

// The six fields by their code letters; a code is any character, and one that names no field
// changes nothing.
enum class StatusFieldCode : char {
  kFolder = 'D',        // the folder being searched, after its drive
  kArchiveName = 'F',   // the archive being cleaned
  kArchiveSize = 'S',   // its size before cleaning
  kArchiveCount = 'C',  // archives cleaned so far
  kBytesBefore = '1',   // the run's bytes before cleaning
  kBytesAfter = '2',    // and after
};

// One value field of the status screen, on the single interior row of its panel.
struct StatusField {
  StatusFieldCode code = StatusFieldCode::kFolder;
  uint8_t column = 0;  // screen coordinates of the field's first cell
  uint8_t row = 0;
  uint8_t width = 0;  // cells cleared before the text is written
  ColourIndex colour = ColourIndex::kNormal;
  FieldText text = FieldText::kAsGiven;
};

// The field with the code (case-sensitive), if there is one.
std::optional<StatusField> FindStatusField(StatusFieldCode code);

// Clears the field and writes the value's text in the field's colour, with the whole screen as
// the window, cut to the field's width so it never runs out of its panel. An unknown code
// changes nothing. `drive` ("D:") stands before the folder's value.
void ShowStatusField(Screen& s, const Text<>& drive, StatusFieldCode code, const Text<>& value);

}  // namespace dkl
