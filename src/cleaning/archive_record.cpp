/*
 * Turns the tab-separated lines recorded for an archive into a size, refusal reasons, an
 * unwritable reason and printable lines. KnownRecord decides whether there is a record at all, and
 * the readers take its result. A missing record gives nothing or an empty list, except in
 * RecordLines, which prints a marker line for it.
 */
#include "cleaning/archive_record.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/edit_record_form.h"
#include "state/run_context.h"

namespace dkl {

namespace {

// Without a tab, find gives npos and the whole line is the kind. The view points into the caller's
// line, which must outlive it.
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
    const std::string_view text = *line;
    if (KindOf(text) != record_kind::kSize) continue;
    // "size" alone leaves no digits, which no size reads from.
    const std::string_view digits =
        text.substr(std::min(text.size(), record_kind::kSize.size() + 1));
    int64_t size = 0;
    // The number must fill the rest of the line: "size\t120" gives 120, while "size\t12x" stops at
    // the x and the search goes on to an earlier line.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (error == std::errc() && end == digits.data() + digits.size() && size >= 0) return size;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRefusals(const std::optional<std::vector<std::string>>& record) {
  std::vector<std::string> reasons;
  if (!record) return reasons;
  for (const std::string& line : *record) {
    if (KindOf(line) == record_kind::kRefused) {
      // The clamp keeps substr from throwing on a line with no reason. Its empty reason still
      // takes a place, because FailureReasons pairs reasons with failed commands by order.
      reasons.push_back(line.substr(std::min(line.size(), record_kind::kRefused.size() + 1)));
    }
  }
  return reasons;
}

std::optional<std::string> RecordedUnwritable(
    const std::optional<std::vector<std::string>>& record) {
  if (!record) return std::nullopt;
  for (const std::string& line : *record) {
    if (KindOf(line) == record_kind::kUnwritable) {
      return line.substr(std::min(line.size(), record_kind::kUnwritable.size() + 1));
    }
  }
  return std::nullopt;
}

std::vector<std::string> RecordLines(const std::optional<std::vector<std::string>>& record) {
  if (!record) return {"\trecord\tunknown"};
  std::vector<std::string> lines;
  for (const std::string& line : *record) {
    const std::string_view kind = KindOf(line);
    // An empty kind is a blank line or one that begins with a tab.
    if (kind.empty() || kind == record_kind::kSize || kind == record_kind::kUnchanged ||
        kind == record_kind::kRefused || kind == record_kind::kUnwritable) {
      continue;
    }
    lines.push_back('\t' + line);
  }
  return lines;
}

}  // namespace dkl
