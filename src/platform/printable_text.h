// Host text made safe to print on one line of output that scripts read line by line and field
// by field: a name may hold any byte but '/' and NUL, and a line end, a tab or a terminal's
// control code in it must not start a line of its own, split a field or act on the terminal, nor
// may an invisible character make it look like another name.
#pragma once

#include <string>
#include <string_view>

namespace dkl {

// The text with '\' as "\\", tab, line feed and carriage return as "\t", "\n" and "\r", and as
// "\xHH" for each of its bytes: every other control character (C0, DEL, C1), every Unicode
// format character (general category Cf: the bidirectional controls, zero-width characters, the
// byte-order mark, tags...), the line and paragraph separators U+2028 and U+2029, and every byte
// that is not part of valid UTF-8; everything else as it is.
std::string PrintableText(std::string_view text);

}  // namespace dkl
