#include "screen/number_text.h"

#include <algorithm>
#include <string>

namespace dkl {

namespace {
constexpr std::size_t kFieldWidth = 16;
}

Text<> NumberToText(int64_t value) {
  return Text<>(std::to_string(value));
}

Text<> GroupDigits(const Text<>& digits) {
  const std::size_t length = digits.size();
  const std::size_t commas = length / 3;
  // Index 0 stands for field position 1.
  std::string field(std::max(kFieldWidth, length + commas), ' ');
  std::size_t position = length + commas;  // 1-based position of the next character
  std::size_t copied = 0;
  for (std::size_t i = length; i > 0; --i) {
    field[--position] = static_cast<char>(digits[i - 1]);
    if (++copied % 3 == 0) field[--position] = ',';
  }
  if (field[0] == ',') return Text<>(std::string_view(field).substr(1));
  if (field.size() > 1 && field[0] == '-' && field[1] == ',') {
    field.erase(1, 1);  // the comma after the sign
    return Text<>(field);
  }
  return Text<>(field);
}

}  // namespace dkl
