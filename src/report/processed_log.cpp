#include "report/processed_log.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/text_file.h"
#include "state/run_context.h"

namespace dkl {

Text<> LogPath(const RunContext& p) {
  return p.run.DriveText + "\\DEKLUTR.FLS";
}

void AppendToLog(RunContext& p, std::initializer_list<std::string_view> lines, LogCheck check) {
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

namespace dkl {

void AmendLogLine(RunContext& p, std::string_view line, std::string_view amended) {
  const std::string expected = std::string(line) + "\r\n";
  ByteFile log(p.runtime, LogPath(p).str());
  log.Reset(FileAccess::kReadWrite);
  p.runtime.CheckIo();
  const uint64_t size = log.Size();
  p.runtime.CheckIo();
  bool is_last = false;
  if (size >= expected.size() && size <= UINT32_MAX) {
    const auto start = static_cast<uint32_t>(size - expected.size());
    std::vector<uint8_t> tail(expected.size());
    log.Seek(start);
    const uint32_t read = log.BlockRead(tail);
    p.runtime.CheckIo();
    is_last = read == tail.size() &&
              std::equal(tail.begin(), tail.end(), expected.begin(),
                         [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
    if (is_last) {
      const std::string text = std::string(amended) + "\r\n";
      log.Seek(start);
      const uint32_t written =
          log.BlockWrite({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      // A full disk, reported as a text file's short write is.
      if (p.runtime.pending_io() == 0 && written < text.size()) p.runtime.SetIoResult(101);
      p.runtime.CheckIo();
    }
  }
  log.Close();
  p.runtime.CheckIo();
  if (!is_last) AppendToLog(p, {amended}, LogCheck::kAtOnce);
}

}  // namespace dkl
