#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ForEachCase;
using testing::TestCase;

struct Key {
  int character;
  int scan;
  friend bool operator==(const Key&, const Key&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Key& key) {
    return out << "{" << key.character << ", " << key.scan << "}";
  }
};

// Every key the bytes give once no more input comes.
std::vector<Key> DecodeAll(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.Feed(bytes);
  std::vector<Key> keys;
  while (const auto key = decoder.Next(true)) keys.push_back({key->character, key->scan});
  EXPECT_FALSE(decoder.has_pending());
  return keys;
}

TEST(KeyDecoderTest, TerminalBytesGiveBiosKeys) {
  using std::string_literals::operator""s;
  const std::vector<TestCase<std::string, std::vector<Key>>> cases = {
      // Characters and control keys as themselves.
      {"a", {{'a', 0}}},
      {"Z9 ~", {{'Z', 0}, {'9', 0}, {' ', 0}, {'~', 0}}},
      {"\r", {{13, 28}}},
      {"\x7f", {{8, 14}}},  // Backspace, as most terminals send it
      {"\b", {{8, 14}}},    // and as some others do
      {"\t", {{9, 15}}},
      {"\x01", {{1, 0}}},
      {"\x03", {{3, 46}}},  // Ctrl-C
      {"\0"s, {{0, 3}}},    // Ctrl-@
      // Esc alone, and Esc before a key that makes no sequence.
      {"\x1b", {{27, 1}}},
      {"\x1bx", {{27, 1}, {'x', 0}}},
      {"\x1b\x1b", {{27, 1}, {27, 1}}},
      // Cursor and editing keys, in both cursor modes.
      {"\x1b[A", {{0, 72}}},
      {"\x1bOA", {{0, 72}}},
      {"\x1b[B", {{0, 80}}},
      {"\x1b[C", {{0, 77}}},
      {"\x1b[D", {{0, 75}}},
      {"\x1bOD", {{0, 75}}},
      {"\x1b[H", {{0, 71}}},
      {"\x1b[F", {{0, 79}}},
      {"\x1b[1~", {{0, 71}}},
      {"\x1b[4~", {{0, 79}}},
      {"\x1b[2~", {{0, 82}}},
      {"\x1b[3~", {{0, 83}}},
      {"\x1b[5~", {{0, 73}}},
      {"\x1b[6~", {{0, 81}}},
      {"\x1b[E", {{0, 76}}},
      // Function keys.
      {"\x1bOP", {{0, 59}}},
      {"\x1bOS", {{0, 62}}},
      {"\x1b[11~", {{0, 59}}},
      {"\x1b[15~", {{0, 63}}},
      {"\x1b[17~", {{0, 64}}},
      {"\x1b[21~", {{0, 68}}},
      {"\x1b[23~", {{0, 133}}},
      {"\x1b[24~", {{0, 134}}},
      {"\x1b[[A", {{0, 59}}},  // the Linux console's F1
      {"\x1b[[E", {{0, 63}}},
      // With Shift, Ctrl and Alt.
      {"\x1b[17;2~", {{0, 89}}},  // Shift+F6
      {"\x1b[1;2P", {{0, 84}}},
      {"\x1bO2P", {{0, 84}}},
      {"\x1b[21;5~", {{0, 103}}},
      {"\x1b[15;3~", {{0, 108}}},
      {"\x1b[24;2~", {{0, 136}}},
      {"\x1b[1;5D", {{0, 115}}},
      {"\x1b[1;5C", {{0, 116}}},
      {"\x1b[6;5~", {{0, 118}}},
      {"\x1b[1;3A", {{0, 152}}},
      {"\x1b[1;2A", {{0, 72}}},  // Shift does not change a cursor key
      {"\x1b[Z", {{0, 15}}},     // Shift+Tab
      // The keypad in application mode.
      {"\x1bOM", {{13, 28}}},
      {"\x1bOp", {{'0', 0}}},
      {"\x1bOk", {{'+', 0}}},
      // Typed characters beyond ASCII: their code page 437 byte, or nothing.
      {"\xc3\xa9", {{0x82, 0}}},                     // é
      {"\xc3\xbc\xc3\xb1", {{0x81, 0}, {0xA4, 0}}},  // üñ
      {"\xe2\x96\x91", {{0xB0, 0}}},                 // light shade
      {"\xe2\x82\xac", {}},                          // the euro sign has no byte
      {"\xe2\x98\xba", {}},                          // the glyph of 1 is not Ctrl-A
      {"\x80"
       "a",
       {{'a', 0}}},  // a stray continuation byte
      {"\xc3"
       "a",
       {{'a', 0}}},  // a broken character
      // Sequences of keys the PC does not have are skipped whole.
      {"\x1b[99~a", {{'a', 0}}},
      {"\x1b[?1;2c", {}},
      {"\x1bOz", {}},
      // Mixed, and unfinished sequences when nothing more comes.
      {"ab\x1b[Ac", {{'a', 0}, {'b', 0}, {0, 72}, {'c', 0}}},
      {"\x1b[1;", {{27, 1}, {'[', 0}, {'1', 0}, {';', 0}}},
      {"\x1bO", {{27, 1}, {'O', 0}}},
      {"\x1b[[", {{27, 1}, {'[', 0}, {'[', 0}}},
  };
  // DecodeAll expects too, so each case runs under its trace.
  ForEachCase(cases, [](const auto& c) { EXPECT_EQ(DecodeAll(c.in), c.out); });
}

TEST(KeyDecoderTest, WaitsForTheRestOfASequence) {
  // {the first bytes, the rest} and the key they make together.
  const std::vector<TestCase<std::tuple<std::string, std::string>, Key>> cases = {
      {{"\x1b", "[A"}, {0, 72}},     {{"\x1b[1", "7;2~"}, {0, 89}},     {{"\x1b[[", "B"}, {0, 60}},
      {{"\xc3", "\xa9"}, {0x82, 0}}, {{"\xe2\x96", "\x91"}, {0xB0, 0}},
  };
  ForEachCase(cases, [](const auto& c) {
    const auto& [first, rest] = c.in;
    KeyDecoder decoder;
    decoder.Feed(first);
    EXPECT_FALSE(decoder.Next(false).has_value());
    EXPECT_TRUE(decoder.has_pending());
    decoder.Feed(rest);
    const auto key = decoder.Next(false);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ((Key{key->character, key->scan}), c.out);
    EXPECT_FALSE(decoder.has_pending());
  });
}

}  // namespace
}  // namespace dkl
