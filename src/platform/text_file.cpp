/*
 * Opens DOS text files for reading, for writing from empty or for appending, and writes text to
 * them. Each open goes through OpenWith, and the mode changes only once the open has succeeded.
 * Failures of an append or a write become the runtime's pending I/O result instead of being
 * returned.
 */
#include "platform/text_file.h"

#include <algorithm>
#include <array>

namespace dkl {

namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr uint32_t kCtrlZWindow = 128;

}  // namespace

uint16_t SeekToTextEnd(Files& files, FileHandle handle) {
  const auto end = files.SeekFile(handle, 0, SeekOrigin::kEnd);
  if (!end.ok()) return end.error;
  // An old end-of-file mark among the last 128 bytes is cut away so new lines follow the text.
  const uint32_t window_start = end.value > kCtrlZWindow ? end.value - kCtrlZWindow : 0;
  // A 1000-byte file is read from offset 872; one of 50 bytes is read whole from 0.
  const auto moved = files.SeekFile(handle, static_cast<int32_t>(window_start), SeekOrigin::kStart);
  if (!moved.ok()) return moved.error;
  std::array<uint8_t, kCtrlZWindow> tail{};
  const auto read =
      files.ReadFile(handle, std::span<uint8_t>(tail).first(end.value - window_start));
  if (!read.ok()) return read.error;
  const auto mark = std::find(tail.begin(), tail.begin() + read.value, kCtrlZ);
  // The read moved the position, so without a mark it has to go back to the end.
  if (mark == tail.begin() + read.value) return files.SeekFile(handle, 0, SeekOrigin::kEnd).error;
  // A mark at index 100 of a window starting at 872 cuts at 972. TruncateFile is given no length,
  // so the seek must come first.
  const auto cut = static_cast<int32_t>(window_start + (mark - tail.begin()));
  const auto at_mark = files.SeekFile(handle, cut, SeekOrigin::kStart);
  if (!at_mark.ok()) return at_mark.error;
  return files.TruncateFile(handle);
}

void TextFile::Reset() {
  if (!OpenWith([&](Files& files) { return files.OpenFile(path_, FileAccess::kRead); })) return;
  mode_ = Mode::kInput;
}

void TextFile::Rewrite() {
  if (!OpenWith([&](Files& files) { return files.CreateFile(path_, 0); })) return;
  mode_ = Mode::kOutput;
}

void TextFile::Append() {
  if (!OpenWith([&](Files& files) { return files.OpenFile(path_, FileAccess::kReadWrite); })) {
    return;
  }
  Files& files = runtime_.files();
  // The handle is closed and reset before the error is set, so a failed append leaves no
  // half-positioned file open.
  if (const uint16_t error = SeekToTextEnd(files, *handle_); error != 0) {
    files.CloseFile(*handle_);
    handle_.reset();
    return runtime_.SetIoResult(error);
  }
  mode_ = Mode::kOutput;
}

void TextFile::Write(std::string_view text) {
  if (!Usable()) return;
  if (mode_ != Mode::kOutput) return runtime_.SetIoResult(runtime_error::kFileNotOpenForOutput);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto written = runtime_.files().WriteFile(*handle_, std::span(bytes, text.size()));
  if (!written.ok()) return runtime_.SetIoResult(written.error);
  // A short write of a text file is a full disk, reported as DOS reports it.
  if (written.value < text.size()) runtime_.SetIoResult(101);
}

void TextFile::WriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  Write(line);
}

}  // namespace dkl
