// Text files over the files role, with the runtime's pending I/O result.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/runtime.h"

namespace dkl {

// Moves an open file's position to where appended text goes: its end, or the first Ctrl-Z
// among its last 128 bytes, where the file is cut. A DOS error, or 0.
uint16_t SeekToTextEnd(Files& files, FileHandle handle);

// A text file by name. Every operation does nothing while a failure is pending and records its
// own failure as pending; the caller tests (TakeIoResult) or raises (CheckIo) it.
class TextFile {
 public:
  TextFile(Runtime& runtime, Bytes path) : runtime_(runtime), path_(std::move(path)) {}
  ~TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  void Reset();    // open for reading
  void Rewrite();  // create empty, normal attributes
  void Append();   // open at the end, cut at the first Ctrl-Z of the last 128 bytes
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // the text and CR LF
  void Close();
  bool is_open() const { return handle_.has_value(); }

 private:
  enum class Mode : uint8_t { kInput, kOutput };
  Runtime& runtime_;
  Bytes path_;
  std::optional<FileHandle> handle_;
  Mode mode_ = Mode::kInput;
};

}  // namespace dkl
