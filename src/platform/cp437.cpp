#include "platform/cp437.h"

#include <algorithm>
#include <utility>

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

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 character at `at`, advancing it; nothing for a malformed, overlong or
// surrogate sequence (then `at` moves past the first byte only).
std::optional<char32_t> DecodeUtf8(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<uint8_t>(text[at++]);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 0; i < length; ++i) {
    const auto next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  at += length;
  return value;
}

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
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto character = DecodeUtf8(utf8, at);
    if (!character) return std::nullopt;
    const auto byte = UnicodeToCp437(*character);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

std::string Utf8ToCp437Replacing(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto character = DecodeUtf8(utf8, at);
    const auto byte = character ? UnicodeToCp437(*character) : std::nullopt;
    out += byte ? static_cast<char>(*byte) : replacement;
  }
  return out;
}

uint8_t Cp437Upper(uint8_t byte) {
  return kUpperCase[byte];
}

}  // namespace dkl
