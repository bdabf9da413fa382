#include "platform/dos_names.h"

#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "platform/cp437.h"

namespace dkl {

namespace {

constexpr std::size_t kStemMax = 6;
constexpr std::size_t kNameMax = 8;
constexpr std::size_t kExtensionMax = 3;

bool UnsignedLess(char a, char b) {
  return static_cast<uint8_t>(a) < static_cast<uint8_t>(b);
}

// Splits a name for matching: "." and ".." have no extension, anything else splits at its last
// dot.
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
  if (name == "." || name == "..") return {name, {}};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// One half of a name against one half of a pattern, as DOS matches the blank-padded 8.3 form:
// '*' takes the rest of the half (whatever follows it is ignored), '?' takes any one character or
// none past the end, anything else must equal the name's character.
bool MatchesHalf(std::string_view pattern, std::string_view name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] == '?') continue;
    if (i >= name.size() || DosUpper(pattern[i]) != DosUpper(name[i])) return false;
  }
  return name.size() <= pattern.size();
}

// One half of an alias: blanks and dots dropped, what an 8.3 name cannot hold made '_', cut.
Bytes AliasHalf(std::string_view half, std::size_t most) {
  Bytes out;
  for (const char c : half) {
    if (out.size() == most) break;
    if (c == ' ' || c == '.') continue;
    out += IsDosNameCharacter(c) ? c : '_';
  }
  return out;
}

struct AliasBase {
  Bytes stem;
  Bytes extension;
  auto operator<=>(const AliasBase&) const = default;
};

AliasBase AliasBaseOf(std::string_view host_name) {
  const Bytes name = DosUpper(Utf8ToCp437Replacing(host_name, '_'));
  const auto dot = name.rfind('.');
  const bool split = dot != Bytes::npos && dot != 0;
  AliasBase base;
  base.stem = AliasHalf(split ? std::string_view(name).substr(0, dot) : name, kStemMax);
  if (base.stem.empty()) base.stem.assign(1, '_');
  if (split) base.extension = AliasHalf(std::string_view(name).substr(dot + 1), kExtensionMax);
  return base;
}

Bytes AliasWithNumber(const AliasBase& base, uint32_t number) {
  const std::string digits = std::to_string(number);
  Bytes alias = base.stem.substr(0, kNameMax - 1 - std::min(digits.size(), kNameMax - 1));
  alias += '~';
  alias += digits;
  if (!base.extension.empty()) {
    alias += '.';
    alias += base.extension;
  }
  return alias;
}

// AssignDosNames with the names in `taken` held by entries already placed.
std::vector<Bytes> AssignDosNamesBeside(std::span<const std::string> host_names,
                                        std::unordered_set<Bytes> taken) {
  std::vector<Bytes> dos_names(host_names.size());
  taken.reserve(taken.size() + host_names.size() * 2);
  std::vector<std::optional<Bytes>> short_names(host_names.size());
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    const auto name = Utf8ToCp437(host_names[i]);
    if (name && IsShortName(*name)) short_names[i] = DosUpper(*name);
  }
  // A name that is its own DOS name keeps it before any case twin does, so that the exact host
  // name a path tries first is always the entry of that DOS name. In listing order it comes
  // first anyway (capitals sort before small letters); this holds for any order.
  const auto place_short = [&](bool spelled_as_dos_name) {
    for (std::size_t i = 0; i < host_names.size(); ++i) {
      if (!short_names[i] || !dos_names[i].empty()) continue;
      if ((Cp437ToUtf8(*short_names[i]) == host_names[i]) != spelled_as_dos_name) continue;
      if (taken.insert(*short_names[i]).second) dos_names[i] = *short_names[i];
    }
  };
  place_short(true);
  place_short(false);
  std::vector<std::size_t> need_alias;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (dos_names[i].empty()) need_alias.push_back(i);
  }
  // The next number to try for each stem and extension: every lower one is taken already, so a
  // directory of many names with one stem costs no more per name than a small one.
  std::map<AliasBase, uint32_t> next_number;
  for (const std::size_t i : need_alias) {
    const AliasBase base = AliasBaseOf(host_names[i]);
    uint32_t& number = next_number.try_emplace(base, 1).first->second;
    Bytes alias = AliasWithNumber(base, number);
    while (!taken.insert(alias).second) alias = AliasWithNumber(base, ++number);
    ++number;
    dos_names[i] = std::move(alias);
  }
  return dos_names;
}

}  // namespace

char DosUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

Bytes DosUpper(std::string_view name) {
  Bytes upper(name);
  for (char& c : upper) c = DosUpper(c);
  return upper;
}

bool DosNamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return DosUpper(x) == DosUpper(y);
         });
}

bool HostNameLess(std::string_view a, std::string_view b) {
  // One pass: the first folded difference decides; equal when folded, the first byte that
  // differs does, as a byte-wise comparison would.
  const std::size_t common = std::min(a.size(), b.size());
  int tie = 0;
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const char x = DosUpper(a[i]);
    const char y = DosUpper(b[i]);
    if (x != y) return UnsignedLess(x, y);
    if (tie == 0) tie = UnsignedLess(a[i], b[i]) ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return tie < 0;
}

bool IsDosNameCharacter(char c) {
  const auto byte = static_cast<uint8_t>(c);
  if (byte >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kPunctuation = "!#$%&'()-@^_`{}~";
  return kPunctuation.find(c) != std::string_view::npos;
}

bool IsShortName(std::string_view name) {
  const auto dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > kNameMax || extension.size() > kExtensionMax) return false;
  if (dot != std::string_view::npos && extension.empty()) return false;
  return std::all_of(stem.begin(), stem.end(), IsDosNameCharacter) &&
         std::all_of(extension.begin(), extension.end(), IsDosNameCharacter);
}

bool IsCreatableName(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return c == '.' ? true : IsDosNameCharacter(c); }) &&
         name != "." && name != "..";
}

std::vector<Bytes> AssignDosNames(std::span<const std::string> host_names) {
  return AssignDosNamesBeside(host_names, {});
}

std::vector<Bytes> AssignUnlistedDosNames(std::span<const Bytes> listed_dos_names,
                                          std::span<const std::string> unlisted_host_names) {
  return AssignDosNamesBeside(
      unlisted_host_names,
      std::unordered_set<Bytes>(listed_dos_names.begin(), listed_dos_names.end()));
}

std::optional<std::size_t> FindNamePart(std::span<const std::string> host_names,
                                        std::span<const Bytes> dos_names, std::string_view part) {
  if (part.empty() || part.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  const std::string host_spelling = Cp437ToUtf8(part);
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (host_names[i] == host_spelling) return i;
  }
  for (std::size_t i = 0; i < dos_names.size(); ++i) {
    if (DosNamesEqual(dos_names[i], part)) return i;
  }
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (DosNamesEqual(host_names[i], host_spelling)) return i;
  }
  return std::nullopt;
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  const auto [pattern_name, pattern_extension] = SplitExtension(pattern);
  const auto [name_name, name_extension] = SplitExtension(name);
  return MatchesHalf(pattern_name, name_name) && MatchesHalf(pattern_extension, name_extension);
}

bool SearchAdmits(uint8_t mask, uint8_t attributes) {
  if (mask == attribute::kVolumeLabel) return (attributes & attribute::kVolumeLabel) != 0;
  if ((attributes & attribute::kVolumeLabel) != 0) return false;
  constexpr uint8_t kAskedFor = attribute::kHidden | attribute::kSystem | attribute::kDirectory;
  return (attributes & kAskedFor & ~mask) == 0;
}

bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

DosPathParts SplitDosPath(std::string_view path) {
  DosPathParts split;
  if (path.size() >= 2 && path[1] == ':') {
    split.drive = path[0];
    path.remove_prefix(2);
  }
  split.from_root = !path.empty() && IsDosSeparator(path.front());
  while (!path.empty()) {
    const auto end = std::find_if(path.begin(), path.end(), IsDosSeparator);
    const auto length = static_cast<std::size_t>(end - path.begin());
    if (length > 0) split.parts.push_back(path.substr(0, length));
    path.remove_prefix(std::min(path.size(), length + 1));
  }
  return split;
}

}  // namespace dkl
