/*
 * Folds a name into 64 bits and spells values as fixed-width hex.
 */
#include "name_hash.h"

namespace dkl::tools {

uint64_t NameHash(std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : name) {
    // Uncast, bytes from 0x80 could sign-extend into the high bits.
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string HexDigits(uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Leading zeros stay: 10 gives 000000000000000a.
  for (int shift = 60; shift >= 0; shift -= 4) text += kHex[(value >> shift) & 0xF];
  return text;
}

}  // namespace dkl::tools
