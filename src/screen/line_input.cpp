#include "screen/line_input.h"

#include <string>

#include "platform/dos_names.h"
#include "screen/furniture.h"
#include "screen/screen.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kEnter = 13;
constexpr uint8_t kFirstTyped = 32;

bool IsAccepted(uint8_t key) {
  return key == kBackspace || key == kEnter || key >= kFirstTyped;
}

// Waits for an accepted key. The 0 before a scan code is not accepted, so the scan code of a
// cursor or function key arrives as a typed character of its own.
uint8_t ReadAcceptedKey(Screen& s) {
  uint8_t key = 0;
  while (!IsAccepted(key)) {
    if (KeyAvailable(s)) key = static_cast<uint8_t>(DosUpper(static_cast<char>(GetKey(s))));
  }
  return key;
}

}  // namespace

Text<> InputLine(Screen& s, int16_t width) {
  bool keys_dropped = false;
  return InputLine(s, width, keys_dropped);
}

Text<> InputLine(Screen& s, int16_t width, bool& keys_dropped) {
  keys_dropped = false;
  if (width > 0) {
    // Shows the empty field in the current attribute and puts the cursor back at its start.
    std::string field(static_cast<std::size_t>(width), ' ');
    field.append(static_cast<std::size_t>(width), static_cast<char>(kBackspace));
    WriteText(s, field);
  }
  Text<> text;
  int count = 0;
  for (uint8_t key = 0; key != kEnter;) {
    key = ReadAcceptedKey(s);
    if (key >= kFirstTyped && count < width) {
      ++count;
      const char typed = static_cast<char>(key);
      WriteText(s, std::string_view(&typed, 1));
      text += typed;
    } else if (key >= kFirstTyped) {
      keys_dropped = true;
    } else if (key == kBackspace && count >= 1) {
      --count;
      WriteText(s, "\b \b");
      if (text.size() > static_cast<std::size_t>(count)) text.pop_back();
    }
  }
  return text;
}

}  // namespace dkl
