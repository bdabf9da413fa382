/*
 * Draws the backdrop, shadows and panels of the status screen from fixed rectangles in screen
 * coordinates. Each drawing step sets the shared console window and most leave it changed, so a
 * step that needs the whole screen sets it again first. Shadows go down before panels, and each
 * panel then covers all of its own shadow but the strip that sticks out.
 */
#include "screen/furniture.h"

#include <array>
#include <string_view>

#include "screen/direct_video.h"
#include "screen/screen.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kShadowAttribute = 0x00;
constexpr uint8_t kDoubleRule = 205;
constexpr std::size_t kMaxNotice = 50;  // a 51st character would scroll the two-row title box

constexpr Panel kTitlePanel = {
    {13, 1, 65, 4}, ColourIndex::kTitle, " DEKLUTR.EXE ", ColourIndex::kTitle};

// The status screen's panels in the order they are drawn; their shadows go in the same order.
constexpr std::array<Panel, 6> kStatusPanels = {{
    {{5, 7, 75, 9}, ColourIndex::kInfoPanel, " Current Directory ", ColourIndex::kInfoPanel},
    {{28, 12, 45, 14}, ColourIndex::kPanel, " Current File ", ColourIndex::kPanel},
    {{10, 12, 20, 14}, ColourIndex::kPanel, " Count ", ColourIndex::kPanel},
    {{53, 12, 71, 14}, ColourIndex::kPanel, " File Size ", ColourIndex::kPanel},
    {{14, 17, 35, 19}, ColourIndex::kTotalsPanel, " Bytes Before DKL ", ColourIndex::kTotalsPanel},
    {{45, 17, 65, 19}, ColourIndex::kTotalsPanel, " Bytes After DKL ", ColourIndex::kTotalsPanel},
}};

}  // namespace

void FillArea(Screen& s, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute) {
  SetWindow(s, x1, y1, x2, y2);
  FillWindow(s, s.colours.BackdropChar, attribute);
}

void DrawPanelShadow(Screen& s, const Panel& panel) {
  const Window& r = panel.area;
  // The panel at 28,12 to 45,14 gets a shadow at 30,13 to 47,15.
  FillArea(s, static_cast<uint8_t>(r.left + 2), static_cast<uint8_t>(r.top + 1),
           static_cast<uint8_t>(r.right + 2),
           static_cast<uint8_t>(r.bottom + 1 + panel.deeper_shadow_rows), kShadowAttribute);
}

void DrawPanel(Screen& s, const Panel& panel) {
  const Window& r = panel.area;
  SetWindow(s, r.left, r.top, r.right, r.bottom);
  // Selected before the clear, which fills the window with the current attribute.
  SelectColour(s, panel.interior);
  ClearWindow(s);
  const uint8_t frame = s.colours[panel.colour];
  DrawFramedBox(s, panel.caption, PanelFrame, frame, frame);
}

void DrawShadowedPanel(Screen& s, const Panel& panel) {
  DrawPanelShadow(s, panel);
  DrawPanel(s, panel);
}

void DrawTitleArea(Screen& s, const RunState& run) {
  DrawPanelShadow(s, kTitlePanel);
  // The shadow left its own rectangle as the window, which would clip the rules.
  SetWindow(s, 1, 1, 80, 25);
  const uint8_t rule = s.colours[ColourIndex::kTitleRule];
  PutRun(s, 1, 2, 80, kDoubleRule, rule);
  PutRun(s, 1, 3, 80, kDoubleRule, rule);
  // The rule cells that lie in the title box's shadow are drawn again in Normal.
  const std::string_view rule_cells = "\xCD\xCD";
  // The title box ends at column 65 and its shadow at 67, so columns 66 and 67 are the part of the
  // shadow the rules have overwritten. WriteAt uses the current attribute, which is why Normal
  // must be selected on entry.
  WriteAt(s, 66, 2, rule_cells);
  WriteAt(s, 66, 3, rule_cells);

  DrawPanel(s, kTitlePanel);
  // Positions now count from the box's interior, which starts at screen column 14, row 2; this
  // text begins at column 22.
  WriteAt(s, 9, 1, (" Zipscrubber - Ver. " + run.VersionText).view());
  WriteAt(s, 1, 2, run.NoticeText.view().substr(0, kMaxNotice));
}

void DrawStatusScreen(Screen& s, const RunState& run) {
  // DrawTitleArea relies on this; the fills and shadows in between take their attribute as an
  // argument and leave the selection alone.
  SelectColour(s, ColourIndex::kNormal);
  FillArea(s, 1, 1, 80, 25, s.colours[ColourIndex::kBackdrop]);
  for (const Panel& panel : kStatusPanels) DrawPanelShadow(s, panel);
  DrawTitleArea(s, run);
  for (const Panel& panel : kStatusPanels) DrawPanel(s, panel);
  // The status fields are placed by screen position, so they need the whole screen as the window.
  SetWindow(s, 1, 1, 80, 25);
}

}  // namespace dkl
