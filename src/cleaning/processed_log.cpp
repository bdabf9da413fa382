/*
 * Appends lines to the log that LogPath names, opening and closing it on each call, with one
 * shared checkpoint after the open, each line and the close.
 */
#include "cleaning/processed_log.h"

#include "program.h"

namespace dkl {

Text<> LogPath(const Program& p) {
  return p.run.DriveText + "\\DEKLUTR.FLS";
}

void AppendToLog(Program& p, std::initializer_list<std::string_view> lines, LogCheck check) {
  auto checkpoint = [&] {
    if (check == LogCheck::kAtOnce) p.runtime.CheckIo();
  };
  TextFile log(p.runtime, LogPath(p).str());
  log.Append();
  checkpoint();
  for (const std::string_view line : lines) {
    log.WriteLine(line);
    checkpoint();
  }
  log.Close();
  checkpoint();
}

}  // namespace dkl
