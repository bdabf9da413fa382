/*
 * Checks a reversible byte scramble that adds the sum of three key bytes to each text byte, modulo
 * 256, and takes it off again to undo it. The round trip shows that the two directions match, but
 * it would also pass if both ignored the key. Fixed index triples and fixed sums therefore pin
 * down the actual values as well.
 */
#include "config/keyed_scramble.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/table_cases.h"

namespace dkl {
namespace {

using testing::ExpectCases;
using testing::TestCase;

// Since 37 shares no factor with 256, up to 256 bytes come out all different: 11, 48, 85 and so
// on. A zero length gives an empty string.
std::string Bytes0To(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
  return bytes;
}

const std::vector<ScrambleKey> kKeys = {
    {1, 2, 3, 4, 5, 6},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x7F, 0x00, 0xE3, 0x10, 0x81, 0x3C},
    {0, 0, 0, 0, 0, 1},
};

TEST(KeyedScramble, UnscrambleUndoesScrambleForEveryLengthAndKey) {
  for (const ScrambleKey& key : kKeys) {
    for (std::size_t length = 0; length <= 255; ++length) {
      const Text<> plain(Bytes0To(length));
      const Text<> scrambled = KeyedScramble(plain, key);
      ASSERT_EQ(scrambled.size(), length);
      ASSERT_EQ(KeyedUnscramble(scrambled, key), plain) << "length " << length;
    }
  }
}

// Index a counts 1 to 6 over and over. From position 7 on, b steps down from 6 to 1, once every
// six positions, and c steps down when b starts again at 6, as between 42 and 43.
TEST(KeyedScramble, KeyIndexesFollowTheirPattern) {
  // A position and the key indexes (a, b, c) it takes.
  const std::vector<TestCase<int, std::tuple<int, int, int>>> cases = {
      {1, {1, 1, 1}},   {2, {2, 1, 1}},   {6, {6, 1, 1}},   {7, {1, 6, 6}},  {8, {2, 6, 6}},
      {12, {6, 6, 6}},  {13, {1, 5, 6}},  {42, {6, 1, 6}},  {43, {1, 6, 5}}, {222, {6, 1, 1}},
      {223, {1, 6, 6}}, {229, {1, 5, 6}}, {255, {3, 1, 6}},
  };
  std::vector<KeyTriple> steps(1);  // steps[i] is position i
  KeyIndexStepper stepper;
  for (int i = 1; i <= 255; ++i) steps.push_back(stepper.Step());
  ExpectCases(cases, [&](int position) {
    const KeyTriple& got = steps[position];
    return std::tuple<int, int, int>{got.a, got.b, got.c};
  });
  // From position 7 on the triples repeat every 216 positions.
  for (int i = 7; i + 216 <= 255; ++i) EXPECT_EQ(steps[i], steps[i + 216]) << "position " << i;
}

TEST(KeyedScramble, AddsTheSumOfThreeKeyBytesAndWraps) {
  // Powers of two make every sum of three key bytes tell which bytes were taken.
  const ScrambleKey key = {1, 2, 4, 8, 16, 128};
  const Text<> zeros(std::string(13, '\0'));
  // Position 6 adds 128 + 1 + 1 = 130; position 7 adds 1 + 128 + 128 = 257, which wraps to 1.
  const Text<> scrambled = KeyedScramble(zeros, key);
  // (1,1,1) ... (6,1,1), (1,6,6), (2,6,6) ... (6,6,6), (1,5,6)
  const uint8_t expected[] = {3, 4, 6, 10, 18, 130, 1, 2, 4, 8, 16, 128, 145};
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(scrambled[i], expected[i]) << "position " << i + 1;

  const Text<> high(std::string(13, '\xF0'));
  const Text<> unscrambled = KeyedUnscramble(high, key);
  // At position 7, 240 - 257 wraps to 239, the same as taking off the wrapped sum 1.
  for (std::size_t i = 0; i < 13; ++i) {
    EXPECT_EQ(unscrambled[i], static_cast<uint8_t>(0xF0 - expected[i])) << "position " << i + 1;
  }
}

TEST(KeyedScramble, ZeroKeyAndEmptyTextChangeNothing) {
  const ScrambleKey zero{};
  const Text<> plain(Bytes0To(255));
  EXPECT_EQ(KeyedScramble(plain, zero), plain);
  EXPECT_EQ(KeyedUnscramble(plain, zero), plain);
  EXPECT_TRUE(KeyedScramble(Text<>(), kKeys[0]).empty());
  EXPECT_TRUE(KeyedUnscramble(Text<>(), kKeys[0]).empty());
}

}  // namespace
}  // namespace dkl
