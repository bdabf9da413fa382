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

struct Panel {
  Window area;
  ColourIndex colour = ColourIndex::kPanel;
  std::string_view caption;
};

constexpr Window kTitleBox = {13, 1, 65, 4};

// The status screen's panels in the order they are drawn; their shadows go in the same order.
constexpr std::array<Panel, 6> kStatusPanels = {{
    {{5, 7, 75, 9}, ColourIndex::kInfoPanel, " Current Directory "},
    {{28, 12, 45, 14}, ColourIndex::kPanel, " Current File "},
    {{10, 12, 20, 14}, ColourIndex::kPanel, " Count "},
    {{53, 12, 71, 14}, ColourIndex::kPanel, " File Size "},
    {{14, 17, 35, 19}, ColourIndex::kTotalsPanel, " Bytes Before DKL "},
    {{45, 17, 65, 19}, ColourIndex::kTotalsPanel, " Bytes After DKL "},
}};

// A panel's shadow is its rectangle moved two columns right and one row down, drawn before it.
void DrawShadow(Program& p, const Window& r) {
  FillArea(p, static_cast<uint8_t>(r.left + 2), static_cast<uint8_t>(r.top + 1),
           static_cast<uint8_t>(r.right + 2), static_cast<uint8_t>(r.bottom + 1), kShadowAttribute);
}

void DrawPanel(Program& p, const Panel& panel) {
  const Window& r = panel.area;
  SetWindow(p, r.left, r.top, r.right, r.bottom);
  SelectColour(p, panel.colour);
  ClearWindow(p);
  DrawFramedBox(p, panel.caption, PanelFrame, p.colours[panel.colour], p.colours[panel.colour]);
}

}  // namespace

void FillArea(Program& p, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2, uint8_t attribute) {
  SetWindow(p, x1, y1, x2, y2);
  FillWindow(p, p.colours.BackdropChar, attribute);
}

void DrawTitleArea(Program& p) {
  DrawShadow(p, kTitleBox);
  SetWindow(p, 1, 1, 80, 25);
  const uint8_t rule = p.colours[ColourIndex::kTitleRule];
  PutRun(p, 1, 2, 80, kDoubleRule, rule);
  PutRun(p, 1, 3, 80, kDoubleRule, rule);
  // The rule cells that lie in the title box's shadow are drawn again in Normal.
  const std::string_view rule_cells = "\xCD\xCD";
  WriteAt(p, 66, 2, rule_cells);
  WriteAt(p, 66, 3, rule_cells);

  SetWindow(p, kTitleBox.left, kTitleBox.top, kTitleBox.right, kTitleBox.bottom);
  SelectColour(p, ColourIndex::kTitle);
  ClearWindow(p);
  const uint8_t title = p.colours[ColourIndex::kTitle];
  DrawFramedBox(p, " DEKLUTR.EXE ", PanelFrame, title, title);
  WriteAt(p, 9, 1, (" Zipscrubber - Ver. " + p.run.VersionText).view());
  WriteAt(p, 1, 2, p.run.NoticeText.view().substr(0, kMaxNotice));
}

void DrawStatusScreen(Program& p) {
  SelectColour(p, ColourIndex::kNormal);
  FillArea(p, 1, 1, 80, 25, p.colours[ColourIndex::kBackdrop]);
  for (const Panel& panel : kStatusPanels) DrawShadow(p, panel.area);
  DrawTitleArea(p);
  for (const Panel& panel : kStatusPanels) DrawPanel(p, panel);
  SetWindow(p, 1, 1, 80, 25);
}

}  // namespace dkl
