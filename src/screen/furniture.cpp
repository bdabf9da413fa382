#include "screen/furniture.h"

#include <array>
#include <string_view>

#include "screen/direct_video.h"
#include "screen/program.h"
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

void FillArea(Program& p, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute) {
  SetWindow(p, x1, y1, x2, y2);
  FillWindow(p, p.colours.BackdropChar, attribute);
}

void DrawPanelShadow(Program& p, const Panel& panel) {
  const Window& r = panel.area;
  FillArea(p, static_cast<uint8_t>(r.left + 2), static_cast<uint8_t>(r.top + 1),
           static_cast<uint8_t>(r.right + 2),
           static_cast<uint8_t>(r.bottom + 1 + panel.deeper_shadow_rows), kShadowAttribute);
}

void DrawPanel(Program& p, const Panel& panel) {
  const Window& r = panel.area;
  SetWindow(p, r.left, r.top, r.right, r.bottom);
  SelectColour(p, panel.interior);
  ClearWindow(p);
  const uint8_t frame = p.colours[panel.colour];
  DrawFramedBox(p, panel.caption, PanelFrame, frame, frame);
}

void DrawShadowedPanel(Program& p, const Panel& panel) {
  DrawPanelShadow(p, panel);
  DrawPanel(p, panel);
}

void DrawTitleArea(Program& p) {
  DrawPanelShadow(p, kTitlePanel);
  SetWindow(p, 1, 1, 80, 25);
  const uint8_t rule = p.colours[ColourIndex::kTitleRule];
  PutRun(p, 1, 2, 80, kDoubleRule, rule);
  PutRun(p, 1, 3, 80, kDoubleRule, rule);
  // The rule cells that lie in the title box's shadow are drawn again in Normal.
  const std::string_view rule_cells = "\xCD\xCD";
  WriteAt(p, 66, 2, rule_cells);
  WriteAt(p, 66, 3, rule_cells);

  DrawPanel(p, kTitlePanel);
  WriteAt(p, 9, 1, (" Zipscrubber - Ver. " + p.run.VersionText).view());
  WriteAt(p, 1, 2, p.run.NoticeText.view().substr(0, kMaxNotice));
}

void DrawStatusScreen(Program& p) {
  SelectColour(p, ColourIndex::kNormal);
  FillArea(p, 1, 1, 80, 25, p.colours[ColourIndex::kBackdrop]);
  for (const Panel& panel : kStatusPanels) DrawPanelShadow(p, panel);
  DrawTitleArea(p);
  for (const Panel& panel : kStatusPanels) DrawPanel(p, panel);
  SetWindow(p, 1, 1, 80, 25);
}

}  // namespace dkl
