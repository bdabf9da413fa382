/*
 * Each test draws the status screen on a machine of its own, sends one value through
 * ShowStatusField and reads the outcome back from the cells, the cursor and the current attribute.
 * ScreenWithFields supplies the drawn starting state, so no case depends on another. Between them
 * the tests cover a value that fits its field, a code that selects no field, and a value wider
 * than its field. Columns and rows in the tables count from 1, while GetCursorPosition counts from
 * 0.
 */
#include "screen/status_field.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "screen/direct_video.h"
#include "screen/furniture.h"
#include "screen/video_store.h"
#include "screen_support.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::AllCells;
using testing::ChangedCells;
using testing::ForEachCase;
using testing::ScreenCell;
using testing::ScreenOn;

std::string CharsAt(const VirtualMachine& vm, int column, int row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(vm.CharAt(column + i, row));
  return text;
}

// ScreenOn has started the console and set the display mode before this constructor body runs, so
// the texts and the drawing go onto a cleared screen.
struct ScreenWithFields : ScreenOn {
  ScreenWithFields() {
    p.run.VersionText = "3.1";
    p.run.DriveText = "C:";
    DrawStatusScreen(p, p.run);
    // DrawStatusScreen leaves the colour of the last panel it drew current. Choosing kNormal here
    // gives the unknown-code test a known attribute that must survive.
    SelectColour(p, ColourIndex::kNormal);
  }
};

TEST(StatusFieldTest, ClearsTheFieldAndWritesItsText) {
  struct Case {
    std::tuple<StatusFieldCode, std::string> in;  // the field's code and its value
    int column;
    int row;
    int width;
    uint8_t attribute;
    std::string shown;  // the field's cells afterwards, blanks included
    // Sizes and byte totals are written as 16 characters, the grouped digits and then blanks:
    // "-1234" at column 47 leaves the cursor at 47 + 16 = 63 though six characters show. A count
    // is written as it is, so "7" at column 13 ends at 14.
    int cursor_column;  // after the text written, grouped blanks included
  };
  const std::vector<Case> cases = {
      {{StatusFieldCode::kFolder, "\\GAMES\\OLD"},
       7,
       8,
       68,
       0x5E,
       "C:\\GAMES\\OLD" + std::string(56, ' '),
       19},
      {{StatusFieldCode::kFolder, ""}, 7, 8, 68, 0x5E, "C:" + std::string(66, ' '), 9},
      {{StatusFieldCode::kArchiveName, "DOOM.ZIP"}, 31, 13, 12, 0x2E, "DOOM.ZIP    ", 39},
      {{StatusFieldCode::kArchiveSize, "1234567"}, 55, 13, 16, 0x2E, "1,234,567       ", 71},
      {{StatusFieldCode::kArchiveSize, ""}, 55, 13, 16, 0x2E, std::string(16, ' '), 55},
      {{StatusFieldCode::kArchiveCount, "7"}, 13, 13, 7, 0x2E, "7      ", 14},
      {{StatusFieldCode::kBytesBefore, "2147483647"}, 16, 18, 19, 0x3E, "2,147,483,647      ", 32},
      {{StatusFieldCode::kBytesAfter, "-1234"}, 47, 18, 18, 0x3E, "-1,234            ", 63},
  };
  ForEachCase(cases, [](const Case& c) {
    const auto& [code, value] = c.in;
    ScreenWithFields s;
    const int after = c.column + c.width;
    // The cell just right of the field is kept before anything is written, so that clearing one
    // column too many shows up below.
    const uint16_t cell_after = MakeCell(s.vm.CharAt(after, c.row), s.vm.AttributeAt(after, c.row));
    // Something to clear: the field full of marks first.
    PutText(s.p, static_cast<uint8_t>(c.column), static_cast<uint8_t>(c.row),
            std::string(static_cast<std::size_t>(c.width), '9'), 0x07);
    // The marks carry attribute 0x07, which no case expects, so a cell that the call skips fails
    // the attribute check as well as the text check.
    ShowStatusField(s.p, s.p.run.DriveText, code, value);

    EXPECT_EQ(CharsAt(s.vm, c.column, c.row, c.width), c.shown);
    for (int i = 0; i < c.width; ++i) EXPECT_EQ(s.vm.AttributeAt(c.column + i, c.row), c.attribute);
    EXPECT_EQ(MakeCell(s.vm.CharAt(after, c.row), s.vm.AttributeAt(after, c.row)), cell_after);
    EXPECT_EQ(s.p.console.CurrentAttribute, c.attribute);
    EXPECT_EQ(s.vm.video().GetCursorPosition().column + 1, c.cursor_column);
    EXPECT_EQ(s.vm.video().GetCursorPosition().row + 1, c.row);
  });
}

TEST(StatusFieldTest, UnknownCodeChangesNothing) {
  const std::vector<char> codes = {'x', 'd', 's', '3', '\0'};
  ForEachCase(codes, [](char code) {
    ScreenWithFields s;
    // The drawing leaves the full screen as the window, so 40, 22 is also the screen position,
    // read back as 39, 21 when counted from 0.
    MoveCursor(s.p, 40, 22);
    const auto before = AllCells(s.vm);
    ShowStatusField(s.p, s.p.run.DriveText, static_cast<StatusFieldCode>(code), "123");
    EXPECT_TRUE(ChangedCells(before, s.vm).empty());
    EXPECT_EQ(s.vm.video().GetCursorPosition().column, 39);
    EXPECT_EQ(s.vm.video().GetCursorPosition().row, 21);
    EXPECT_EQ(s.p.console.CurrentAttribute, s.p.colours[ColourIndex::kNormal]);
  });
}

TEST(StatusFieldTest, LongValueIsCutToItsField) {
  // A value longer than its field: only the field's own cells change, and they hold the value's
  // first characters; the frame, the backdrop and the next row stay as drawn.
  struct Case {
    std::tuple<StatusFieldCode, std::string> in;
    int column;
    int row;
    std::string shown;
  };
  // This is 201 characters. The drive text counts towards the folder field's 68 columns, so "C:"
  // leaves room for the first 66 of them.
  const std::string deep = "\\" + std::string(200, 'A');
  const std::vector<Case> cases = {
      {{StatusFieldCode::kArchiveName, "LONGERNAME.ZIP"}, 31, 13, "LONGERNAME.Z"},
      {{StatusFieldCode::kFolder, deep}, 7, 8, "C:" + deep.substr(0, 66)},
      {{StatusFieldCode::kArchiveCount, "123456789"}, 13, 13, "1234567"},
  };
  ForEachCase(cases, [](const Case& c) {
    const auto& [code, value] = c.in;
    ScreenWithFields s;
    const auto before = AllCells(s.vm);
    ShowStatusField(s.p, s.p.run.DriveText, code, value);
    for (const ScreenCell& cell : ChangedCells(before, s.vm)) {
      EXPECT_EQ(cell.row, c.row) << "column " << cell.column;
      EXPECT_GE(cell.column, c.column);
      // Every value here overfills its field, so the length of the text shown is also the field's
      // width.
      EXPECT_LT(cell.column, c.column + static_cast<int>(c.shown.size()));
    }
    EXPECT_EQ(CharsAt(s.vm, c.column, c.row, static_cast<int>(c.shown.size())), c.shown);
  });
}

}  // namespace
}  // namespace dkl
