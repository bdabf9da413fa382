// The terminal key decoder on any bytes, fed in pieces: every key it gives is a character or a
// known scan code, each key takes at least one byte, and when no more bytes come, the bytes
// left are all used up.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "platform/host/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dkl;
  if (size == 0) return 0;
  // The first byte says how the rest arrives: in pieces of 1 to 16 bytes, with or without a
  // pause (an idle poll) between them.
  const std::size_t piece = 1 + (data[0] & 0x0F);
  const bool pauses = (data[0] & 0x10) != 0;
  const std::string_view bytes = fuzz::AsText(data + 1, size - 1);

  KeyDecoder decoder;
  std::size_t keys = 0;
  auto take = [&](bool idle) {
    while (const std::optional<BiosKey> key = decoder.Next(idle)) {
      ++keys;
      FUZZ_CHECK(key->character != 0 || key->scan != 0);
      FUZZ_CHECK(keys <= bytes.size());
    }
  };
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.Feed(bytes.substr(at, piece));
    take(false);
    if (pauses) take(true);
  }
  take(true);
  FUZZ_CHECK(!decoder.has_pending());
  return 0;
}
