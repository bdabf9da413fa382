// Text fixtures that the unit and the end-to-end tests share, from tests/fixtures/.
#pragma once

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace dkl::testing {

// The lines of tests/fixtures/<name>, without their line ends.
inline std::vector<std::string> FixtureLines(const std::string& name) {
  std::ifstream in(std::string(DKL_TEST_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + name);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace dkl::testing
