#include "platform/host/key_decoder.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"

namespace dkl {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr BiosKey kEscKey = {27, 0x01};
constexpr BiosKey kBackspaceKey = {8, 0x0E};
constexpr BiosKey kTabKey = {9, 0x0F};
constexpr BiosKey kCtrlCKey = {3, 0x2E};
constexpr BiosKey kCtrlAtKey = {0, 0x03};
constexpr BiosKey kShiftTabKey = {0, 0x0F};

// The PC scan codes of a key alone and with Shift, Ctrl or Alt held (Ctrl wins over Alt, Alt
// over Shift, as the BIOS reports them).
struct ScanCodes {
  uint8_t plain = 0;
  uint8_t shift = 0;
  uint8_t ctrl = 0;
  uint8_t alt = 0;
};

constexpr ScanCodes kUp = {72, 72, 141, 152};
constexpr ScanCodes kDown = {80, 80, 145, 160};
constexpr ScanCodes kRight = {77, 77, 116, 157};
constexpr ScanCodes kLeft = {75, 75, 115, 155};
constexpr ScanCodes kHome = {71, 71, 119, 151};
constexpr ScanCodes kEnd = {79, 79, 117, 159};
constexpr ScanCodes kInsert = {82, 82, 146, 162};
constexpr ScanCodes kDelete = {83, 83, 147, 163};
constexpr ScanCodes kPageUp = {73, 73, 132, 153};
constexpr ScanCodes kPageDown = {81, 81, 118, 161};
constexpr ScanCodes kCentre = {76, 76, 143, 0};

constexpr ScanCodes FunctionKey(int n) {
  if (n <= 10) {
    return {static_cast<uint8_t>(58 + n), static_cast<uint8_t>(83 + n),
            static_cast<uint8_t>(93 + n), static_cast<uint8_t>(103 + n)};
  }
  const auto k = static_cast<uint8_t>(n - 11);  // F11 and F12
  return {static_cast<uint8_t>(133 + k), static_cast<uint8_t>(135 + k),
          static_cast<uint8_t>(137 + k), static_cast<uint8_t>(139 + k)};
}

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl).
std::optional<BiosKey> WithModifier(const ScanCodes& codes, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  uint8_t scan = codes.plain;
  if ((bits & 4) != 0) {
    scan = codes.ctrl;
  } else if ((bits & 2) != 0) {
    scan = codes.alt;
  } else if ((bits & 1) != 0) {
    scan = codes.shift;
  }
  if (scan == 0) return std::nullopt;
  return BiosKey{0, scan};
}

// Keys that end in a letter: ESC [ A, ESC O A, ESC [ 1 ; 5 A and the like.
std::optional<ScanCodes> LetterKey(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'E':
      return kCentre;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return FunctionKey(1);
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return FunctionKey(3);
    case 'S':
      return FunctionKey(4);
    default:
      return std::nullopt;
  }
}

// Keys that end in '~' after a number: ESC [ 3 ~, ESC [ 17 ; 2 ~.
std::optional<ScanCodes> NumberedKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
      return FunctionKey(1);
    case 12:
      return FunctionKey(2);
    case 13:
      return FunctionKey(3);
    case 14:
      return FunctionKey(4);
    case 15:
      return FunctionKey(5);
    case 17:
      return FunctionKey(6);
    case 18:
      return FunctionKey(7);
    case 19:
      return FunctionKey(8);
    case 20:
      return FunctionKey(9);
    case 21:
      return FunctionKey(10);
    case 23:
      return FunctionKey(11);
    case 24:
      return FunctionKey(12);
    default:
      return std::nullopt;
  }
}

// The characters of the keypad in application mode: ESC O j is '*', ESC O p is '0' and so on.
std::optional<BiosKey> KeypadKey(char final) {
  if (final == 'M') return kEnterKey;
  if (final == 'X') return BiosKey{'=', 0};
  if (final >= 'j' && final <= 'y') {
    constexpr std::string_view kKeypad = "*+,-./0123456789";
    return BiosKey{static_cast<uint8_t>(kKeypad[static_cast<std::size_t>(final - 'j')]), 0};
  }
  return std::nullopt;
}

// The numbers of a parameter string "17;2": the first and the modifier (1 when absent).
struct Parameters {
  int first = 0;
  int modifier = 1;
};

Parameters ParseParameters(std::string_view text) {
  Parameters parameters;
  int* target = &parameters.first;
  int value = 0;
  bool any = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
      if (value > 1000) value = 1000;
    } else if (c == ';') {
      *target = any ? value : (target == &parameters.first ? 0 : 1);
      if (target == &parameters.modifier) break;
      target = &parameters.modifier;
      value = 0;
      any = false;
    }
  }
  if (any) *target = value;
  return parameters;
}

// What one complete escape sequence means: a key, or nothing for a key the PC does not have.
std::optional<BiosKey> DecodeSequence(char introducer, std::string_view parameters, char final) {
  const Parameters p = ParseParameters(parameters);
  if (introducer == 'O') {
    if (auto key = KeypadKey(final)) return key;
    // Some terminals send the modifier alone: ESC O 2 P for Shift+F1.
    const int modifier = parameters.empty() ? 1 : (p.modifier > 1 ? p.modifier : p.first);
    if (auto codes = LetterKey(final)) return WithModifier(*codes, modifier);
    return std::nullopt;
  }
  if (final == '~') {
    if (auto codes = NumberedKey(p.first)) return WithModifier(*codes, p.modifier);
    return std::nullopt;
  }
  if (final == 'Z') return kShiftTabKey;
  if (auto codes = LetterKey(final)) return WithModifier(*codes, p.modifier);
  return std::nullopt;
}

// The length of the UTF-8 character a lead byte starts, or 0 for a byte that starts none.
std::size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

BiosKey ControlKey(uint8_t byte) {
  switch (byte) {
    case 0x00:
      return kCtrlAtKey;
    case 0x03:
      return kCtrlCKey;
    case 0x08:
    case 0x7F:
      return kBackspaceKey;
    case 0x09:
      return kTabKey;
    case 0x0D:
      return kEnterKey;
    default:
      return BiosKey{byte, 0};
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
}

KeyDecoder::Escape KeyDecoder::TakeEscape(bool idle) {
  if (pending_.size() == 1) {
    if (!idle) return {true, std::nullopt};
    pending_.erase(0, 1);
    return {true, kEscKey};
  }
  const char introducer = pending_[1];
  if (introducer != '[' && introducer != 'O') {
    pending_.erase(0, 1);  // Esc, then whatever follows as a key of its own
    return {true, kEscKey};
  }
  // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
  if (introducer == '[' && pending_.size() >= 3 && pending_[2] == '[') {
    if (pending_.size() < 4) {
      if (!idle) return {true, std::nullopt};
      pending_.erase(0, 1);
      return {true, kEscKey};
    }
    const char final = pending_[3];
    pending_.erase(0, 4);
    if (final >= 'A' && final <= 'E') return {true, BiosKey{0, FunctionKey(final - 'A' + 1).plain}};
    return {false, std::nullopt};
  }
  // Parameter bytes, intermediate bytes, then one final byte.
  std::size_t end = 2;
  while (end < pending_.size() && static_cast<uint8_t>(pending_[end]) >= 0x20 &&
         static_cast<uint8_t>(pending_[end]) <= 0x3F) {
    ++end;
  }
  if (end == pending_.size()) {
    if (!idle) return {true, std::nullopt};
    pending_.erase(0, 1);
    return {true, kEscKey};
  }
  const auto final = static_cast<uint8_t>(pending_[end]);
  if (final < 0x40 || final > 0x7E) {
    pending_.erase(0, 1);  // not a sequence after all
    return {true, kEscKey};
  }
  const std::string parameters = pending_.substr(2, end - 2);
  pending_.erase(0, end + 1);
  const std::optional<BiosKey> key =
      DecodeSequence(introducer, parameters, static_cast<char>(final));
  return {key.has_value(), key};
}

std::optional<BiosKey> KeyDecoder::Next(bool idle) {
  while (!pending_.empty()) {
    const auto lead = static_cast<uint8_t>(pending_[0]);

    if (lead == kEsc) {
      const Escape escape = TakeEscape(idle);
      if (escape.done) return escape.key;
      continue;
    }

    if (lead < 0x20 || lead == 0x7F) {
      pending_.erase(0, 1);
      return ControlKey(lead);
    }
    if (lead < 0x80) {
      pending_.erase(0, 1);
      return BiosKey{lead, 0};
    }

    // A typed character beyond ASCII, in UTF-8: its code page 437 byte, if it has one.
    const std::size_t length = Utf8Length(lead);
    if (length == 0) {
      pending_.erase(0, 1);
      continue;
    }
    std::size_t have = 1;
    while (have < length && have < pending_.size() &&
           (static_cast<uint8_t>(pending_[have]) & 0xC0) == 0x80) {
      ++have;
    }
    if (have < length) {
      if (have == pending_.size() && !idle) return std::nullopt;
      pending_.erase(0, have);  // broken or never finished
      continue;
    }
    const std::optional<std::string> byte =
        Utf8ToCp437(std::string_view(pending_).substr(0, length));
    pending_.erase(0, length);
    // The glyphs shown for control codes stay display-only: typing one is no control key.
    if (byte && byte->size() == 1 && static_cast<uint8_t>((*byte)[0]) >= 0x80) {
      return BiosKey{static_cast<uint8_t>((*byte)[0]), 0};
    }
  }
  return std::nullopt;
}

}  // namespace dkl
