/*
 * Turns the shortfall counts of a run into the sentences that close a walk or a preview, and ends
 * a preview that ran out of room. The three functions that build lines only read the run context
 * and return text, so the caller picks the stream and the order; an empty optional means there is
 * nothing to say.
 */
#include "report/closing_line.h"

#include <cstdint>
#include <string_view>

#include "platform/cp437.h"
#include "platform/exit_codes.h"
#include "program/fatal_exit.h"
#include "program/program.h"
#include "report/processed_log.h"
#include "screen/number_text.h"
#include "state/run_context.h"

namespace dkl {

namespace {

std::string Counted(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

}  // namespace

std::optional<std::string> WalkClosingLine(const RunContext& p) {
  const RunShortfall& shortfall = p.shortfall;
  std::string left_out;
  if (shortfall.FoldersLeftOut > 0) {
    left_out = Counted(shortfall.FoldersLeftOut, "folder", "folders");
  }
  if (shortfall.ArchivesLeftOut > 0) {
    if (!left_out.empty()) left_out += " and ";
    left_out += Counted(shortfall.ArchivesLeftOut, "archive", "archives");
  }
  if (!left_out.empty()) left_out += " left out";
  // The sum of all three counts picks the pronoun, not the count printed beside it: 1 archive not
  // cleaned and 2 folders left out make 3, hence "their reasons are in".
  const int64_t items = shortfall.NotCleaned + shortfall.FoldersLeftOut + shortfall.ArchivesLeftOut;
  const std::string where =
      (items == 1 ? "its reason is in " : "their reasons are in ") + LogPath(p).str();
  if (shortfall.NotCleaned > 0) {
    return Counted(shortfall.NotCleaned, "archive", "archives") + " not cleaned; " + where +
           (left_out.empty() ? "" : ", " + left_out);
  }
  if (!left_out.empty()) return left_out + "; " + where;
  return std::nullopt;
}

std::optional<std::string> PreviewWriterLine(const RunContext& p) {
  const int64_t count = p.shortfall.NotWritable;
  if (count == 0) return std::nullopt;
  // Trailing blanks of the grouped number are cut because " Bytes more" follows it directly.
  std::string saving = Cp437ToUtf8(GroupDigits(NumberToText(p.shortfall.NotWritableSaving)).view());
  while (!saving.empty() && saving.back() == ' ') saving.pop_back();
  return "Not cleaned here for want of write access: " + Counted(count, "archive", "archives") +
         "; a user who may write " + (count == 1 ? "it" : "them") + " would save " + saving +
         " Bytes more";
}

void EndPreviewWithoutRoom(Program& p, int64_t size) {
  // Has to come before FatalExit, which does not return.
  p.machine.children().ExplainPreviewFolderFull(size);
  FatalExit(p, kPreviewRefusedExitCode, " No room in TMPDIR for the preview.  Exiting");
}

std::string PreviewClosingLine(const RunContext& p) {
  std::string line = "Preview only: nothing was changed and no log was written";
  // Only archives not cleaned are counted here; folders and archives left out do not appear in
  // this line.
  const int64_t not_cleaned = p.shortfall.NotCleaned;
  if (not_cleaned > 0) {
    line += "; " + std::to_string(not_cleaned) +
            (not_cleaned == 1 ? " archive would not be cleaned" : " archives would not be cleaned");
  }
  return line;
}

}  // namespace dkl
