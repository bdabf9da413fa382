/*
 * Turns names, typed text and failures into the lines the tools print. Stored names and typed text
 * both pass through code page 437 before becoming UTF-8 again. ReportFailure prints through
 * PrintLine, then flushes and returns the exit code.
 */
#include "tool_output.h"

#include <cstdio>

#include "archive_edit.h"
#include "member_match.h"
#include "platform/cp437.h"

namespace dkl::tools {

std::string ShowMemberName(std::string_view stored_name, bool stored_as_utf8) {
  return Cp437ToUtf8(MemberNameCp437(stored_name, stored_as_utf8));
}

std::string ShowTypedText(std::string_view typed) {
  return Cp437ToUtf8(Utf8ToCp437Replacing(typed));
}

void PrintLine(std::string_view line) {
  // Written by length, as a view need not end in NUL and may hold one.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

int ReportFailure(std::string_view subject, const Failure& failure) {
  std::string line(subject);
  if (!line.empty()) line += ' ';
  line += failure.text;
  PrintLine(line);
  std::fflush(stdout);
  return ExitCodeFor(failure.kind);
}

std::size_t DroppedTrailerBytes(const Archive& archive, const ArchiveEdit& edit) {
  return KeepsTrailer(archive, edit) ? 0 : archive.trailer.size();
}

std::string DroppedTrailerNote(std::size_t dropped) {
  if (dropped == 0) return "";
  return "; " + std::to_string(dropped) + (dropped == 1 ? " byte" : " bytes") +
         " after the end record dropped";
}

std::string WithDefaultExtension(std::string_view archive_name) {
  // The colon counts as a separator too, so in "A.B\GAME" or "C:GAME" only "GAME" is checked for a
  // dot.
  const std::size_t last_part = archive_name.find_last_of("\\/:");
  const std::string_view name =
      last_part == std::string_view::npos ? archive_name : archive_name.substr(last_part + 1);
  std::string result(archive_name);
  // A dot anywhere in the last part counts as an extension, so "GAME." stays as typed.
  if (!name.empty() && name != "." && name != ".." && name.find('.') == std::string_view::npos) {
    result += ".ZIP";
  }
  return result;
}

}  // namespace dkl::tools
