// UTF-8, the host's text, one character at a time: the one decoder and encoder that the code
// page 437 conversion and the printable form of host names both read and write through.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dkl {

struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;  // bytes it takes; 0 when the text does not start with a valid one
};

// The character at the start of `text`. Overlong forms, surrogates and values past U+10FFFF
// are not valid, nor is an empty text.
Utf8Character DecodeUtf8(std::string_view text);

// Appends the character (at most U+10FFFF) in UTF-8.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace dkl
