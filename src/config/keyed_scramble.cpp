/*
 * Shifts each byte of a text by a sum of three key bytes, added to scramble and subtracted to
 * unscramble. Each call starts a fresh stepper, so the same key undoes the shift position by
 * position.
 */
#include "config/keyed_scramble.h"

#include <string>

namespace dkl {

namespace {

enum class Direction : uint8_t { kScramble, kUnscramble };

Text<> Transform(const Text<>& text, const ScrambleKey& key, Direction direction) {
  std::string bytes(text.view());
  KeyIndexStepper stepper;
  for (char& byte : bytes) {
    const KeyTriple t = stepper.Step();
    const auto shift = static_cast<uint32_t>(key[t.a - 1] + key[t.b - 1] + key[t.c - 1]);
    const auto value = static_cast<uint32_t>(static_cast<uint8_t>(byte));
    // The shift is at most 765, so adding 1024, a multiple of 256, keeps the subtraction above
    // zero: 10 + 765 gives 7, and 7 + 1024 - 765 gives 10.
    const uint32_t result =
        direction == Direction::kScramble ? value + shift : value + 1024 - shift;
    byte = static_cast<char>(static_cast<uint8_t>(result % 256));
  }
  return Text<>(bytes);
}

}  // namespace

// Index a counts up while b and c count down: (6,1,1) is followed by (1,6,6), and (6,1,6) by
// (1,6,5).
KeyTriple KeyIndexStepper::Step() {
  ++a_;
  if (a_ > 6) {
    a_ = 1;
    --b_;
    if (b_ < 1) {
      b_ = 6;
      --c_;
      if (c_ < 1) {
        a_ = 1;
        b_ = 6;
        c_ = 6;
      }
    }
  }
  return {a_, b_, c_};
}

Text<> KeyedScramble(const Text<>& text, const ScrambleKey& key) {
  return Transform(text, key, Direction::kScramble);
}

Text<> KeyedUnscramble(const Text<>& text, const ScrambleKey& key) {
  return Transform(text, key, Direction::kUnscramble);
}

}  // namespace dkl
