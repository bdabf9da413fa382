/*
 * Maps each status field to a place, width, colour and text form, and writes values there. The old
 * value is blanked before the new one is written, and the field's colour stays selected
 * afterwards. Positions are screen positions, so the window must be the whole screen.
 */
#include "screen/status_field.h"

#include <array>

#include "screen/direct_video.h"
#include "screen/furniture.h"
#include "screen/number_text.h"
#include "screen/screen.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kBlank = 32;

// Each field stays inside its panel's frame: the folder's 68 cells from column 7 end at 74, just
// before the frame at 75.
constexpr std::array<StatusField, 6> kStatusFields = {{
    {StatusFieldCode::kFolder, 7, 8, 68, ColourIndex::kInfoText, FieldText::kAfterDrive},
    {StatusFieldCode::kArchiveName, 31, 13, 12, ColourIndex::kValueText, FieldText::kAsGiven},
    {StatusFieldCode::kArchiveSize, 55, 13, 16, ColourIndex::kValueText,
     FieldText::kGroupedOrBlank},
    {StatusFieldCode::kArchiveCount, 13, 13, 7, ColourIndex::kValueText, FieldText::kAsGiven},
    {StatusFieldCode::kBytesBefore, 16, 18, 19, ColourIndex::kTotalsText, FieldText::kGrouped},
    {StatusFieldCode::kBytesAfter, 47, 18, 18, ColourIndex::kTotalsText, FieldText::kGrouped},
}};

Text<> FieldValueText(const Text<>& drive, FieldText kind, const Text<>& value) {
  switch (kind) {
    case FieldText::kAfterDrive:
      return drive + value;
    case FieldText::kAsGiven:
      return value;
    case FieldText::kGrouped:
      return GroupDigits(value);
    case FieldText::kGroupedOrBlank:
      // GroupDigits would turn an empty value into 16 blanks; this keeps it empty.
      return value.empty() ? Text<>() : GroupDigits(value);
  }
  return value;
}

}  // namespace

std::optional<StatusField> FindStatusField(StatusFieldCode code) {
  for (const StatusField& field : kStatusFields) {
    if (field.code == code) return field;
  }
  return std::nullopt;
}

void ShowStatusField(Screen& s, const Text<>& drive, StatusFieldCode code, const Text<>& value) {
  const std::optional<StatusField> field = FindStatusField(code);
  if (!field) return;
  // PutRun does not move the cursor, so WriteText still starts at the field's first cell.
  MoveCursor(s, field->column, field->row);
  PutRun(s, field->column, field->row, field->width, kBlank, s.colours[field->colour]);
  SelectColour(s, field->colour);
  // Cut to the width, since a longer text would run over the frame.
  WriteText(s, FieldValueText(drive, field->text, value).view().substr(0, field->width));
}

}  // namespace dkl
