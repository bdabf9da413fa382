#include "platform/cp437.h"

#include <algorithm>
#include <utility>

#include "platform/utf8.h"

namespace dkl {

namespace {

struct ReverseEntry {
  char32_t character = 0;
  uint8_t byte = 0;
};

// Every character above ASCII that the table shows, sorted for lookup, with the byte it comes
// from. The control glyphs lead back to the control codes.
constexpr auto kUnicodeToCp437 = [] {
  std::array<ReverseEntry, 160> entries{};
  std::size_t count = 0;
  for (std::size_t byte = 1; byte < 256; ++byte) {
    if (byte >= 0x20 && byte < 0x7F) continue;
    entries[count++] = {kCp437ToUnicode[byte], static_cast<uint8_t>(byte)};
  }
  std::sort(entries.begin(), entries.end(),
            [](const ReverseEntry& a, const ReverseEntry& b) { return a.character < b.character; });
  return entries;
}();

// Upper case of every byte: ASCII letters, and the lower-case letters of the code page whose
// capitals it also has.
constexpr auto kUpperCase = [] {
  std::array<uint8_t, 256> upper{};
  for (std::size_t byte = 0; byte < 256; ++byte) upper[byte] = static_cast<uint8_t>(byte);
  for (std::size_t byte = 'a'; byte <= 'z'; ++byte) upper[byte] = static_cast<uint8_t>(byte - 0x20);
  constexpr std::array<std::pair<uint8_t, uint8_t>, 8> kPairs = {{
      {0x81, 0x9A},  // ü Ü
      {0x82, 0x90},  // é É
      {0x84, 0x8E},  // ä Ä
      {0x86, 0x8F},  // å Å
      {0x87, 0x80},  // ç Ç
      {0x91, 0x92},  // æ Æ
      {0x94, 0x99},  // ö Ö
      {0xA4, 0xA5},  // ñ Ñ
  }};
  for (const auto& [lower, capital] : kPairs) upper[lower] = capital;
  return upper;
}();

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) AppendUtf8(out, kCp437ToUnicode[static_cast<uint8_t>(c)]);
  return out;
}

std::optional<uint8_t> UnicodeToCp437(char32_t character) {
  if (character < 0x80) return static_cast<uint8_t>(character);
  const auto* found = std::lower_bound(
      kUnicodeToCp437.begin(), kUnicodeToCp437.end(), character,
      [](const ReverseEntry& entry, char32_t wanted) { return entry.character < wanted; });
  if (found == kUnicodeToCp437.end() || found->character != character) return std::nullopt;
  return found->byte;
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Character character = DecodeUtf8(utf8);
    if (character.length == 0) return std::nullopt;
    const auto byte = UnicodeToCp437(character.code);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
    utf8.remove_prefix(character.length);
  }
  return out;
}

std::string Utf8ToCp437Replacing(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    // An invalid byte is replaced alone, and what follows it is read again.
    const Utf8Character character = DecodeUtf8(utf8);
    const auto byte = character.length != 0 ? UnicodeToCp437(character.code) : std::nullopt;
    out += byte ? static_cast<char>(*byte) : replacement;
    utf8.remove_prefix(character.length != 0 ? character.length : 1);
  }
  return out;
}

uint8_t Cp437Upper(uint8_t byte) {
  return kUpperCase[byte];
}

}  // namespace dkl
