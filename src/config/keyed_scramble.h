// The keyed scrambler that covers part of the configuration record: each byte is shifted by the
// sum of three of six key bytes, chosen by indexes that step through a pattern of 216 positions.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text.h"

namespace dkl {

// K1 to K6 at indexes 0 to 5.
using ScrambleKey = std::array<uint8_t, 6>;

// The three key indexes (1 to 6) in use at one text position.
struct KeyTriple {
  uint8_t a = 0;
  uint8_t b = 0;
  uint8_t c = 0;
  friend bool operator==(const KeyTriple&, const KeyTriple&) = default;
};

// Steps the key indexes one text position at a time, the same way in both directions.
class KeyIndexStepper {
 public:
  KeyTriple Step();

 private:
  uint8_t a_ = 0;
  uint8_t b_ = 1;
  uint8_t c_ = 1;
};

Text<> KeyedScramble(const Text<>& text, const ScrambleKey& key);
Text<> KeyedUnscramble(const Text<>& text, const ScrambleKey& key);

}  // namespace dkl
