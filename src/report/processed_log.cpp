#include "report/processed_log.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_file.h"
#include "state/run_context.h"

namespace dkl {

namespace {

// A short write of a text file is a full disk, reported as DOS reports it.
constexpr uint16_t kDiskFull = 101;

// The log's one handle, or nothing with the failure it stands for left pending.
std::optional<FileHandle> LogHandle(RunContext& p) {
  if (p.log.handle) return p.log.handle;
  p.runtime.SetIoResult(p.log.unwritable != 0 ? p.log.unwritable : runtime_error::kFileNotOpen);
  return std::nullopt;
}

void WriteText(RunContext& p, FileHandle handle, const std::string& text) {
  const auto written = p.machine.files().WriteFile(
      handle, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (!written.ok()) return p.runtime.SetIoResult(written.error);
  if (written.value < text.size()) p.runtime.SetIoResult(kDiskFull);
}

}  // namespace

Text<> LogPath(const RunContext& p) {
  return p.run.DriveText + "\\DEKLUTR.FLS";
}

// The block goes to the file in one write, so the log on disk is whole after each block.
void AppendToLog(RunContext& p, std::initializer_list<std::string_view> lines, LogCheck check) {
  if (p.runtime.pending_io() == 0) {
    if (const auto handle = LogHandle(p)) {
      std::string block;
      for (const std::string_view line : lines) block.append(line).append("\r\n");
      const uint16_t error = SeekToTextEnd(p.machine.files(), *handle);
      if (error != 0) {
        p.runtime.SetIoResult(error);
      } else {
        WriteText(p, *handle, block);
      }
    }
  }
  if (check == LogCheck::kAtOnce) p.runtime.CheckIo();
}

void AmendLogLine(RunContext& p, std::string_view line, std::string_view amended) {
  const std::string expected = std::string(line) + "\r\n";
  const auto handle = LogHandle(p);
  p.runtime.CheckIo();
  Files& files = p.machine.files();
  const auto size = files.FileSize(*handle);
  if (!size.ok()) p.runtime.Raise(size.error);
  if (size.value >= expected.size() && size.value <= UINT32_MAX) {
    const auto start = static_cast<uint32_t>(size.value - expected.size());
    std::vector<uint8_t> tail(expected.size());
    const auto moved = files.SeekFile(*handle, static_cast<int32_t>(start), SeekOrigin::kStart);
    if (!moved.ok()) p.runtime.Raise(moved.error);
    const auto read = files.ReadFile(*handle, tail);
    if (!read.ok()) p.runtime.Raise(read.error);
    const bool is_last = read.value == tail.size() &&
                         std::equal(tail.begin(), tail.end(), expected.begin(),
                                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
    if (is_last) {
      // The line is written over where it stands: the amended one starts with it.
      const auto back = files.SeekFile(*handle, static_cast<int32_t>(start), SeekOrigin::kStart);
      if (!back.ok()) p.runtime.Raise(back.error);
      WriteText(p, *handle, std::string(amended) + "\r\n");
      p.runtime.CheckIo();
      return;
    }
  }
  AppendToLog(p, {amended}, LogCheck::kAtOnce);
}

}  // namespace dkl
