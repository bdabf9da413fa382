// A list file and member names: the patterns read from any bytes are whole trimmed lines, and
// matching them against any member names, stored either way, ends with an answer; a folder line
// takes what lies in its folder.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "member_match.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace dkl;
  // The list file, a NUL, then member names one a line.
  const auto [list, names] = fuzz::SplitAtNul(fuzz::AsText(data, size));
  const std::vector<std::string> patterns = tools::ReadListPatterns(list);
  for (const std::string& pattern : patterns) {
    FUZZ_CHECK(!pattern.empty());
    // A CR inside a line is part of it (only CR LF ends a line); around it blanks are trimmed.
    FUZZ_CHECK(pattern.find_first_of("\n\x1A") == std::string::npos);
    for (const char end : {pattern.front(), pattern.back()}) {
      FUZZ_CHECK(end != ' ' && end != '\t' && end != '\r');
    }
  }
  std::string_view rest = names;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string_view stored = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    for (const bool utf8 : {false, true}) {
      const std::string name = tools::MemberNameCp437(stored, utf8);
      for (const std::string& pattern : patterns) tools::MatchesMemberName(pattern, name);
      // "*.*" names every member, in any folder.
      if (!name.empty() && name.back() != '/' && name.back() != '\\') {
        FUZZ_CHECK(tools::MatchesMemberName("*.*", name));
      }
      // A folder line of the member's first folder takes it, whatever kind of name that is.
      const std::size_t first_end = name.find_first_of("/\\");
      const std::string first = name.substr(0, std::min(first_end, name.size()));
      if (first_end != std::string::npos && !first.empty() &&
          first.find_first_of(" \t\r") == std::string::npos) {
        FUZZ_CHECK(tools::MatchesMemberName(first + "/", name));
      }
    }
  }
  return 0;
}
