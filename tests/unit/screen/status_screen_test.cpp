#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "screen/furniture.h"
#include "screen_support.h"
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

// An 80x25 picture: characters (code page 437) and attributes, row by row.
struct Picture {
  std::vector<std::string> characters;
  std::vector<std::vector<uint8_t>> attributes;
};

// The fixture: a legend line "attributes <letter> <hex> ...", then "characters" and 25 rows in
// UTF-8, then "attributes" and 25 rows of one legend letter per cell.
Picture LoadPicture(const std::string& name) {
  std::ifstream file(std::string(DKL_SCREEN_FIXTURES) + "/" + name);
  EXPECT_TRUE(file) << name;
  Picture picture;
  std::map<char, uint8_t> legend;
  std::string line;
  std::vector<std::string>* section = nullptr;
  std::vector<std::string> characters;
  std::vector<std::string> attributes;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("attributes ", 0) == 0) {
      std::istringstream fields(line.substr(11));
      char letter = 0;
      std::string hex;
      while (fields >> letter >> hex)
        legend[letter] = static_cast<uint8_t>(std::stoi(hex, nullptr, 16));
    } else if (line == "characters") {
      section = &characters;
    } else if (line == "attributes") {
      section = &attributes;
    } else if (section != nullptr) {
      section->push_back(line);
    }
  }
  for (const std::string& row : characters) {
    const auto bytes = Utf8ToCp437(row);
    EXPECT_TRUE(bytes.has_value()) << row;
    picture.characters.push_back(bytes.value_or(""));
  }
  for (const std::string& row : attributes) {
    std::vector<uint8_t> values;
    for (const char letter : row) {
      EXPECT_TRUE(legend.count(letter)) << "no legend for " << letter;
      values.push_back(legend[letter]);
    }
    picture.attributes.push_back(values);
  }
  EXPECT_EQ(picture.characters.size(), 25u);
  EXPECT_EQ(picture.attributes.size(), 25u);
  return picture;
}

// Compares row by row, so a failure names the first wrong cell of each row.
void ExpectScreen(const VirtualMachine& vm, const Picture& picture) {
  for (int row = 1; row <= 25 && row <= static_cast<int>(picture.characters.size()); ++row) {
    const std::string& chars = picture.characters[row - 1];
    const std::vector<uint8_t>& attributes = picture.attributes[row - 1];
    ASSERT_EQ(chars.size(), 80u) << "fixture row " << row;
    ASSERT_EQ(attributes.size(), 80u) << "fixture row " << row;
    for (int column = 1; column <= 80; ++column) {
      const auto expected_char = static_cast<uint8_t>(chars[column - 1]);
      if (vm.CharAt(column, row) != expected_char ||
          vm.AttributeAt(column, row) != attributes[column - 1]) {
        ADD_FAILURE() << "cell (" << column << ", " << row << "): character "
                      << int{vm.CharAt(column, row)} << " attribute " << std::hex
                      << int{vm.AttributeAt(column, row)} << ", expected character " << std::dec
                      << int{expected_char} << " attribute " << std::hex
                      << int{attributes[column - 1]};
        break;
      }
    }
  }
}

TEST(StatusScreenTest, MatchesThePictureInColour) {
  ScreenOn s;
  SetRunTexts(s.p);
  DrawStatusScreen(s.p);
  ExpectScreen(s.vm, LoadPicture("status_screen.txt"));
  EXPECT_EQ(WindowOf(s.p), (std::array<int, 4>{1, 1, 80, 25}));
  EXPECT_EQ(s.p.console.CurrentAttribute, s.p.colours[ColourIndex::kTotalsPanel]);
}

TEST(StatusScreenTest, UsesTheMonochromeSetInModeSeven) {
  VirtualOptions options;
  options.video_mode = 7;
  ScreenOn s(options);
  SetRunTexts(s.p);
  DrawStatusScreen(s.p);
  EXPECT_EQ(s.vm.CharAt(1, 1), 176);  // backdrop
  EXPECT_EQ(s.vm.AttributeAt(1, 1), 0x07);
  EXPECT_EQ(s.vm.CharAt(76, 8), 176);  // shadow
  EXPECT_EQ(s.vm.AttributeAt(76, 8), 0x00);
  EXPECT_EQ(s.vm.CharAt(5, 7), 0xDA);  // Current Directory frame
  EXPECT_EQ(s.vm.AttributeAt(5, 7), 0x7F);
}

TEST(TitleAreaTest, LeavesTheTitleBoxInteriorAsWindow) {
  ScreenOn s;
  SetRunTexts(s.p);
  SelectColour(s.p, ColourIndex::kNormal);
  DrawTitleArea(s.p);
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
  DrawTitleArea(s.p);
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
  EXPECT_EQ(s.vm.CharAt(18, 23), 'R');
}

}  // namespace
}  // namespace dkl
