#include "cleaning/archive_record.h"

#include <charconv>
#include <string_view>

#include "state/run_context.h"

namespace dkl {

namespace {

constexpr std::string_view kSizeKind = "size\t";
constexpr std::string_view kRefusedKind = "refused\t";
constexpr std::string_view kUnwritableKind = "unwritable\t";

std::string_view KindOf(std::string_view line) {
  return line.substr(0, line.find('\t'));
}

}  // namespace

std::optional<std::vector<std::string>> KnownRecord(const RunContext& p,
                                                    std::optional<std::vector<std::string>> taken) {
  if (!p.run.RecordKnown) return std::nullopt;
  return taken;
}

std::optional<int64_t> RecordedSize(const std::optional<std::vector<std::string>>& record) {
  if (!record) return std::nullopt;
  for (auto line = record->rbegin(); line != record->rend(); ++line) {
    if (!line->starts_with(kSizeKind)) continue;
    const std::string_view digits = std::string_view(*line).substr(kSizeKind.size());
    int64_t size = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error == std::errc() && end == digits.data() + digits.size() && size >= 0) return size;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRefusals(const std::optional<std::vector<std::string>>& record) {
  std::vector<std::string> reasons;
  if (!record) return reasons;
  for (const std::string& line : *record) {
    if (line.starts_with(kRefusedKind)) reasons.push_back(line.substr(kRefusedKind.size()));
  }
  return reasons;
}

std::optional<std::string> RecordedUnwritable(
    const std::optional<std::vector<std::string>>& record) {
  if (!record) return std::nullopt;
  for (const std::string& line : *record) {
    if (line.starts_with(kUnwritableKind)) return line.substr(kUnwritableKind.size());
  }
  return std::nullopt;
}

std::vector<std::string> RecordLines(const std::optional<std::vector<std::string>>& record) {
  if (!record) return {"\trecord\tunknown"};
  std::vector<std::string> lines;
  for (const std::string& line : *record) {
    const std::string_view kind = KindOf(line);
    if (kind.empty() || kind == "size" || kind == "unchanged" || kind == "refused" ||
        kind == "unwritable") {
      continue;
    }
    lines.push_back('\t' + line);
  }
  return lines;
}

}  // namespace dkl
