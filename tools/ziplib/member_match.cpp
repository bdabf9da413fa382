#include "member_match.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_path.h"

namespace dkl::tools {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The parts between separators; a leading separator adds nothing, a trailing one (a folder
// member) an empty last part.
std::vector<std::string_view> SplitParts(std::string_view path) {
  while (!path.empty() && IsSeparator(path.front())) path.remove_prefix(1);
  std::vector<std::string_view> parts;
  for (;;) {
    const auto end = std::find_if(path.begin(), path.end(), IsSeparator);
    const auto length = static_cast<std::size_t>(end - path.begin());
    parts.push_back(path.substr(0, length));
    if (end == path.end()) break;
    path.remove_prefix(length + 1);
  }
  return parts;
}

}  // namespace

std::vector<std::string> ReadListPatterns(std::string_view list_bytes) {
  list_bytes = list_bytes.substr(0, list_bytes.find('\x1A'));
  std::vector<std::string> patterns;
  while (!list_bytes.empty()) {
    const std::size_t end = std::min(list_bytes.find('\n'), list_bytes.size());
    const std::string_view line = TrimBlanks(list_bytes.substr(0, end));
    if (!line.empty()) patterns.emplace_back(line);
    list_bytes.remove_prefix(std::min(list_bytes.size(), end + 1));
  }
  return patterns;
}

bool MatchesMemberName(std::string_view pattern, std::string_view member_name) {
  pattern = TrimBlanks(pattern);
  if (pattern.empty()) return false;
  std::vector<std::string_view> names = SplitParts(member_name);
  if (std::none_of(pattern.begin(), pattern.end(), IsSeparator)) {
    if (names.size() > 1 && names.back().empty()) names.pop_back();
    return MatchesDosPattern(pattern, names.back());
  }
  const std::vector<std::string_view> patterns = SplitParts(pattern);
  if (patterns.size() != names.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (patterns[i].empty() != names[i].empty()) return false;
    if (!patterns[i].empty() && !MatchesDosPattern(patterns[i], names[i])) return false;
  }
  return true;
}

std::string MemberNameCp437(std::string_view stored_name, bool stored_as_utf8) {
  if (!stored_as_utf8) return std::string(stored_name);
  return Utf8ToCp437Replacing(stored_name);
}

}  // namespace dkl::tools
