// Bounded byte strings in code page 437: every assignment and concatenation is cut at the
// maximum, so no caller cuts by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dkl {

// Keeps a byte string that never grows past N, because construction and appending both drop what
// does not fit, without an error. The remaining room N minus size therefore cannot wrap below
// zero. The free operators build their result as a 255-byte text whatever the operand sizes, and
// it is cut again when converted to a smaller one. Reading or removing the last byte needs a text
// that is not empty.
template <std::size_t N = 255>
class Text {
 public:
  static constexpr std::size_t kMax = N;

  Text() = default;
  Text(std::string_view text) : bytes_(text.substr(0, N)) {}       // NOLINT: implicit by design
  Text(const char* text) : Text(std::string_view(text)) {}         // NOLINT
  Text(const std::string& text) : Text(std::string_view(text)) {}  // NOLINT
  template <std::size_t M>
  Text(const Text<M>& other) : Text(other.view()) {}  // NOLINT

  std::string_view view() const { return bytes_; }
  const std::string& str() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // Unsigned, so that a character from the upper half of the code page, such as 0x80, reads as 128
  // and not as a negative number.
  uint8_t operator[](std::size_t i) const { return static_cast<uint8_t>(bytes_[i]); }
  uint8_t back() const { return static_cast<uint8_t>(bytes_.back()); }
  bool contains(char c) const { return bytes_.find(c) != std::string::npos; }

  Text& operator+=(std::string_view more) {
    // With N = 8 and 6 bytes held, adding "ABCD" keeps only "AB"; a full text takes nothing.
    bytes_.append(more.substr(0, N - bytes_.size()));
    return *this;
  }
  Text& operator+=(char c) {
    if (bytes_.size() < N) bytes_.push_back(c);
    return *this;
  }
  template <std::size_t M>
  Text& operator+=(const Text<M>& more) {
    return *this += more.view();
  }
  void pop_back() { bytes_.pop_back(); }

  friend bool operator==(const Text& a, const Text& b) { return a.bytes_ == b.bytes_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.bytes_ == b; }
  friend bool operator==(const Text& a, const char* b) { return a.bytes_ == std::string_view(b); }

 private:
  std::string bytes_;
};

// Concatenation gives an ordinary 255-character text, as every string expression does.
template <std::size_t N, std::size_t M>
Text<255> operator+(const Text<N>& a, const Text<M>& b) {
  // The left operand goes in first, so the right one bears the cut: 200 bytes plus 100 keep only
  // the first 55 of the second.
  Text<255> result(a.view());
  result += b.view();
  return result;
}
template <std::size_t N>
Text<255> operator+(const Text<N>& a, std::string_view b) {
  Text<255> result(a.view());
  result += b;
  return result;
}
template <std::size_t N>
Text<255> operator+(const Text<N>& a, const char* b) {
  // The explicit view selects the overload above; a bare pointer would select this one again
  // without end.
  return a + std::string_view(b);
}
template <std::size_t N>
Text<255> operator+(std::string_view a, const Text<N>& b) {
  Text<255> result(a);
  result += b.view();
  return result;
}
template <std::size_t N>
Text<255> operator+(const char* a, const Text<N>& b) {
  return std::string_view(a) + b;
}

}  // namespace dkl
