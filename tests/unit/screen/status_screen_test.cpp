/*
 * Draws the whole status screen, the title area alone and a plain filled rectangle, then checks
 * the cells and also the window and attribute left behind. Those leftovers matter because WriteAt
 * counts from the corner of the current window. Tests that draw the texts call SetRunTexts first,
 * since the drawing takes them from p.run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "screen/furniture.h"
#include "screen/text_console.h"
#include "screen_support.h"
#include "support/golden_screen.h"
#include "support/virtual_run.h"

namespace dkl {
namespace {

using testing::ScreenOn;
using testing::WindowOf;

constexpr const char* kNotice = "Written by the DEKLUTR team - free to distribute";

void SetRunTexts(Program& p) {
  p.run.VersionText = "3.1";
  p.run.NoticeText = kNotice;
  p.run.DriveText = "C:";
}

TEST(StatusScreenTest, MatchesThePictureInColour) {
  ScreenOn s;
  SetRunTexts(s.p);
  DrawStatusScreen(s.p, s.p.run);
  testing::ExpectScreen(s.vm, testing::LoadPicture(DKL_SCREEN_FIXTURES "/status_screen.txt"));
  EXPECT_EQ(WindowOf(s.p), (std::array<int, 4>{1, 1, 80, 25}));
  EXPECT_EQ(s.p.console.CurrentAttribute, s.p.colours[ColourIndex::kTotalsPanel]);
}

TEST(StatusScreenTest, UsesTheMonochromeSetInModeSeven) {
  VirtualOptions options;
  // The mode must be in the options before ScreenOn is built, because its constructor reads the
  // display and then chooses the colour table.
  options.video_mode = 7;
  ScreenOn s(options);
  SetRunTexts(s.p);
  DrawStatusScreen(s.p, s.p.run);
  EXPECT_EQ(s.vm.CharAt(1, 1), 176);  // backdrop
  EXPECT_EQ(s.vm.AttributeAt(1, 1), 0x07);
  // The shadow shows the same character as the backdrop, so the attribute is what tells them
  // apart.
  EXPECT_EQ(s.vm.CharAt(76, 8), 176);  // shadow
  EXPECT_EQ(s.vm.AttributeAt(76, 8), 0x00);
  EXPECT_EQ(s.vm.CharAt(5, 7), 0xDA);  // Current Directory frame
  EXPECT_EQ(s.vm.AttributeAt(5, 7), 0x7F);
}

TEST(TitleAreaTest, LeavesTheTitleBoxInteriorAsWindow) {
  ScreenOn s;
  SetRunTexts(s.p);
  SelectColour(s.p, ColourIndex::kNormal);
  DrawTitleArea(s.p, s.p.run);
  EXPECT_EQ(WindowOf(s.p), (std::array<int, 4>{14, 2, 64, 3}));
  EXPECT_EQ(s.p.console.CurrentAttribute, s.p.colours[ColourIndex::kTitle]);
  // Text written now lands inside the box.
  WriteAt(s.p, 1, 1, "*");
  EXPECT_EQ(s.vm.CharAt(14, 2), '*');
}

TEST(TitleAreaTest, CutsTheNoticeLineAtFiftyCharacters) {
  ScreenOn s;
  SetRunTexts(s.p);
  const std::string notice = std::string(50, 'n') + "OVERFLOW";
  s.p.run.NoticeText = notice;
  DrawTitleArea(s.p, s.p.run);
  // The box spans columns 14 to 64, which is 51 cells. Fifty characters leave the last cell blank,
  // and filling that cell on the bottom row is what would scroll the box.
  EXPECT_EQ(testing::RowText(s.vm, 3).substr(13, 51), std::string(50, 'n') + " ");
  // A longer line would have scrolled the two-row box and lost the version line.
  EXPECT_NE(testing::RowText(s.vm, 2).find(" Zipscrubber - Ver. 3.1"), std::string::npos);
}

TEST(FillAreaTest, LeavesItsRectangleAsTheWindow) {
  ScreenOn s;
  FillArea(s.p, 1, 6, 80, 25, 0x71);
  EXPECT_EQ(s.vm.CharAt(1, 5), ' ');
  EXPECT_EQ(s.vm.CharAt(1, 6), 219);
  EXPECT_EQ(s.vm.AttributeAt(80, 25), 0x71);
  WriteAt(s.p, 18, 18, "R");
  // Window row 18 counts from the rectangle's top at row 6, so it is screen row 6 + 18 - 1 = 23.
  EXPECT_EQ(s.vm.CharAt(18, 23), 'R');
}

}  // namespace
}  // namespace dkl
