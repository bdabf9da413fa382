/*
 * Tells a walk in plain lines when the screen is not shown. Field values update a small record of
 * folder and saving, and the progress line is rebuilt from that record and the run's archive
 * count.
 */
#include "screen/plain_output.h"

#include <string>

#include "platform/cp437.h"
#include "screen/number_text.h"
#include "screen/program.h"

namespace dkl {

namespace {

// A grouped number without the blanks that fill its field.
std::string Trimmed(const Text<>& grouped) {
  // GroupDigits pads to its field: 1234 comes back as "1,234" and eleven blanks.
  std::string text(grouped.view());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

void ChoosePlainOutput(Program& p) {
  p.plain.active = !p.machine.streams().ScreenShown();
}

void WritePlainLine(Program& p, std::string_view text) {
  p.machine.streams().WriteOutputLine(Cp437ToUtf8(text));
}

void NotePlainStatus(Program& p, StatusFieldCode code, const Text<>& value) {
  if (code == StatusFieldCode::kFolder) p.plain.folder = p.run.DriveText + value;
  if (code == StatusFieldCode::kBytesAfter) {
    // Subtracted as unsigned so that no signed overflow can occur; archives that grew from 100 to
    // 130 bytes give -30.
    p.plain.saved = static_cast<int64_t>(static_cast<uint64_t>(p.totals.BytesBefore) -
                                         static_cast<uint64_t>(p.totals.BytesAfter));
  }
  const int64_t count = p.totals.ArchiveCount;
  const std::string line = "deklutr: " + std::string(NumberToText(count).view()) +
                           (count == 1 ? " archive, " : " archives, ") +
                           Trimmed(GroupDigits(NumberToText(p.plain.saved))) + " bytes saved, " +
                           Cp437ToUtf8(p.plain.folder.view());
  // Shown again for every field, even one that changes nothing in the line.
  p.machine.streams().ShowProgress(line);
}

void EndPlainProgress(Program& p) {
  p.machine.streams().ShowProgress({});
}

}  // namespace dkl
