// Raw bytes from a terminal to the keys the PC keyboard BIOS gives: characters as themselves,
// cursor, editing and function keys as character 0 with their PC scan code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace dkl {

class KeyDecoder {
 public:
  // Adds bytes as the terminal sent them.
  void Feed(std::string_view bytes);

  // The next key, if the bytes so far make one. A sequence that may still continue (Esc alone,
  // the start of an escape sequence, part of a UTF-8 character) waits for more bytes unless
  // `idle` says none came within the short wait: then Esc counts as the Esc key and an
  // unfinished character is dropped. Sequences of keys the PC has no scan code for are skipped.
  std::optional<BiosKey> Next(bool idle);

  // Bytes received and not yet decoded.
  bool has_pending() const { return !pending_.empty(); }

 private:
  // What the bytes from an Esc at the front come to: `done` with the key Next gives (none: wait
  // for more bytes), or not done when a sequence without a key was dropped.
  struct Escape {
    bool done = true;
    std::optional<BiosKey> key;
  };
  Escape TakeEscape(bool idle);

  std::string pending_;
};

}  // namespace dkl
