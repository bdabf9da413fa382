#include "screen/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/furniture.h"
#include "screen/text_console.h"
#include "screen_support.h"
#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::ScreenOn;

constexpr int kFieldColumn = 10;
constexpr int kFieldRow = 5;
constexpr uint8_t kFieldAttribute = 0x2E;

// A key as the test types it: a character, or an extended key (0, then its scan code).
struct Key {
  uint8_t character = 0;
  uint8_t scan = 0;
};

std::vector<Key> Typed(std::string_view text) {
  std::vector<Key> keys;
  for (const char c : text) keys.push_back({static_cast<uint8_t>(c), 0});
  return keys;
}

std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct LineInputRun {
  Text<> result;
  std::string field;      // the cells from the field's start, as many as the field is wide + 2
  int cursor_column = 0;  // 1-based screen column
};

LineInputRun RunInputLine(int16_t width, const std::vector<Key>& keys) {
  ScreenOn s;
  s.p.console.CurrentAttribute = kFieldAttribute;
  // A mark left of the field shows a backspace that goes too far.
  WriteAt(s.p, kFieldColumn - 1, kFieldRow, "|");
  for (const Key& key : keys) s.vm.PushKey({key.character, key.scan});
  LineInputRun run;
  run.result = InputLine(s.p, width);
  EXPECT_EQ(s.vm.keys_left(), 0u);
  EXPECT_EQ(s.vm.CharAt(kFieldColumn - 1, kFieldRow), '|');
  for (int i = 0; i < std::max<int>(width, 0) + 2; ++i) {
    run.field += static_cast<char>(s.vm.CharAt(kFieldColumn + i, kFieldRow));
  }
  run.cursor_column = s.vm.video().GetCursorPosition().column + 1;
  return run;
}

TEST(InputLineTest, AcceptsTypedKeysUpToTheWidth) {
  struct Case {
    std::string name;
    int16_t width;
    std::vector<Key> keys;
    std::string result;
    std::string field;  // width + 2 cells from the field's start
  };
  const std::string a39(39, 'A');
  const std::vector<Case> cases = {
      {"enter on an empty field", 5, Typed("\r"), "", "       "},
      {"lower case upper-cased", 5, Typed("ab1.\r"), "AB1.", "AB1.   "},
      {"128 to 255 unchanged", 5, Typed("\x82\xE1\xFF\r"), "\x82\xE1\xFF", "\x82\xE1\xFF    "},
      {"backspace on an empty field", 5, Typed("\b\bX\r"), "X", "X      "},
      {"backspace drops the last", 5, Typed("AB\bC\r"), "AC", "AC     "},
      {"backspace to empty and past", 3, Typed("AB\b\b\bZ\r"), "Z", "Z    "},
      {"Esc, Tab and other controls ignored", 5, Typed("\x1B\t\x01Q\n\r"), "Q", "Q      "},
      {"39 characters into 39", 39, Typed(a39 + "\r"), a39, a39 + "  "},
      {"the 40th neither echoed nor stored", 39, Typed(a39 + "B\r"), a39, a39 + "  "},
      {"full field still takes a backspace", 3, Typed("ABCD\bE\r"), "ABE", "ABE  "},
      // The 0 of an extended key is not accepted; its scan code is typed like a character.
      {"cursor keys add their scan-code letter", 5,
       Typed("A") + std::vector<Key>{{0, 72}, {0, 75}} + Typed("\r"), "AHK", "AHK    "},
      {"width 0 takes nothing", 0, Typed("AB\r"), "", "  "},
      {"negative width takes nothing", -3, Typed("AB\r"), "", "  "},
  };
  ForEachCase(cases, [](const Case& c) {
    const LineInputRun run = RunInputLine(c.width, c.keys);
    EXPECT_EQ(run.result.str(), c.result);
    EXPECT_EQ(run.field, c.field);
    EXPECT_EQ(run.cursor_column, kFieldColumn + static_cast<int>(c.result.size()));
  });
}

TEST(InputLineTest, ShowsTheEmptyFieldInTheCurrentAttribute) {
  ScreenOn s;
  s.p.console.CurrentAttribute = kFieldAttribute;
  MoveCursor(s.p, kFieldColumn, kFieldRow);
  s.vm.PushKeys("\r");
  InputLine(s.p, 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(s.vm.AttributeAt(kFieldColumn + i, kFieldRow), kFieldAttribute);
  EXPECT_EQ(s.vm.AttributeAt(kFieldColumn + 4, kFieldRow), 0x07);
}

}  // namespace
}  // namespace dkl
