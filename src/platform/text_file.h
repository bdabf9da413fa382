// Text files over the files role, with the runtime's pending I/O result.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/named_file.h"

namespace dkl {

// Moves an open file's position to where appended text goes: its end, or the first Ctrl-Z
// among its last 128 bytes, where the file is cut. A DOS error, or 0.
uint16_t SeekToTextEnd(Files& files, FileHandle handle);

// A text file by name, under the pending-result rule of NamedFile, read or written as it was
// last opened.
class TextFile : public NamedFile {
 public:
  TextFile(Runtime& runtime, Bytes path) : NamedFile(runtime, std::move(path)) {}

  void Reset();    // open for reading
  void Rewrite();  // create empty, normal attributes
  void Append();   // open at the end, cut at the first Ctrl-Z of the last 128 bytes
  void Write(std::string_view text);
  void WriteLine(std::string_view text);  // the text and CR LF

 private:
  enum class Mode : uint8_t { kInput, kOutput };
  Mode mode_ = Mode::kInput;
};

}  // namespace dkl
