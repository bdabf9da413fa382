#include "platform/text_file.h"

#include <algorithm>
#include <array>

namespace dkl {

namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr uint32_t kCtrlZWindow = 128;

}  // namespace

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
  const FileHandle handle = *handle_;
  auto fail = [&](uint16_t error) {
    files.CloseFile(handle);
    handle_.reset();
    runtime_.SetIoResult(error);
  };
  const auto end = files.SeekFile(handle, 0, SeekOrigin::kEnd);
  if (!end.ok()) return fail(end.error);
  // An old end-of-file mark among the last 128 bytes is cut away so new lines follow the text.
  const uint32_t window_start = end.value > kCtrlZWindow ? end.value - kCtrlZWindow : 0;
  const auto moved = files.SeekFile(handle, static_cast<int32_t>(window_start), SeekOrigin::kStart);
  if (!moved.ok()) return fail(moved.error);
  std::array<uint8_t, kCtrlZWindow> tail{};
  const auto read =
      files.ReadFile(handle, std::span<uint8_t>(tail).first(end.value - window_start));
  if (!read.ok()) return fail(read.error);
  const auto mark = std::find(tail.begin(), tail.begin() + read.value, kCtrlZ);
  if (mark != tail.begin() + read.value) {
    const auto cut = static_cast<int32_t>(window_start + (mark - tail.begin()));
    const auto at_mark = files.SeekFile(handle, cut, SeekOrigin::kStart);
    if (!at_mark.ok()) return fail(at_mark.error);
    if (const uint16_t error = files.TruncateFile(handle); error != 0) return fail(error);
  } else {
    const auto at_end = files.SeekFile(handle, 0, SeekOrigin::kEnd);
    if (!at_end.ok()) return fail(at_end.error);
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
