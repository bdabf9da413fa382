#include "member_match.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/dos_names.h"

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

// A part that could stand in an 8.3 directory listing keeps the DOS rule, so the lists written
// for DOS archives mean what they always meant.
bool IsDosPatternPart(std::string_view part) {
  if (part.empty() || part.front() == '.') return false;
  const std::size_t dot = part.find('.');
  if (dot == std::string_view::npos) return part.size() <= 8;
  if (part.find('.', dot + 1) != std::string_view::npos) return false;
  return dot <= 8 && part.size() - dot - 1 <= 3;
}

// '*' any run of characters, dots included, '?' exactly one. Greedy with one step back to the
// last '*', so a hostile pattern costs at most pattern times name steps.
bool MatchesLongName(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || DosUpper(pattern[p]) == DosUpper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchesName(std::string_view pattern, std::string_view name) {
  return IsDosPatternPart(pattern) ? MatchesDosPattern(pattern, name)
                                   : MatchesLongName(pattern, name);
}

// One part of a path: an empty part (two separators in a row) matches only an empty one.
bool MatchesPart(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || name.empty()) return pattern.empty() && name.empty();
  return MatchesName(pattern, name);
}

// Whether `folders` (a member's folders, from the top) begin with `patterns`.
bool StartsWithFolders(const std::vector<std::string_view>& folders,
                       const std::vector<std::string_view>& patterns) {
  if (folders.size() < patterns.size()) return false;
  return std::equal(patterns.begin(), patterns.end(), folders.begin(), MatchesPart);
}

// A line ending in a separator: the folder's whole tree. A member's folders are all its parts
// but the last (its file name, or the empty part after a folder member's separator).
bool MatchesFolderTree(std::string_view pattern, const std::vector<std::string_view>& names) {
  while (!pattern.empty() && IsSeparator(pattern.back())) pattern.remove_suffix(1);
  const bool from_top = std::any_of(pattern.begin(), pattern.end(), IsSeparator);
  const std::vector<std::string_view> patterns = SplitParts(pattern);
  if (patterns.size() == 1 && patterns.front().empty()) return false;  // "\" names no folder
  const std::vector<std::string_view> folders(names.begin(), names.end() - 1);
  if (from_top) return StartsWithFolders(folders, patterns);
  return std::any_of(folders.begin(), folders.end(), [&](std::string_view folder) {
    return MatchesPart(patterns.front(), folder);
  });
}

}  // namespace

std::vector<std::string> ReadListPatterns(std::string_view list_bytes) {
  // Windows editors start a UTF-8 file with a byte-order mark; it would spoil the first name.
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  if (list_bytes.starts_with(kUtf8Mark)) list_bytes.remove_prefix(kUtf8Mark.size());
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
  if (IsSeparator(pattern.back())) return MatchesFolderTree(pattern, names);
  if (std::none_of(pattern.begin(), pattern.end(), IsSeparator)) {
    if (names.size() > 1 && names.back().empty()) names.pop_back();
    return MatchesName(pattern, names.back());
  }
  const std::vector<std::string_view> patterns = SplitParts(pattern);
  if (patterns.size() != names.size()) return false;
  return std::equal(patterns.begin(), patterns.end(), names.begin(), MatchesPart);
}

std::string MemberNameCp437(std::string_view stored_name, bool stored_as_utf8) {
  if (!stored_as_utf8) return std::string(stored_name);
  return Utf8ToCp437Replacing(stored_name);
}

}  // namespace dkl::tools
