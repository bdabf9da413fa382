// Untyped files of bytes over the files role, with the runtime's pending I/O result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/runtime.h"

namespace dkl {

// An untyped file of bytes by name, with the same pending-result rule as TextFile.
class ByteFile {
 public:
  ByteFile(Runtime& runtime, Bytes path) : runtime_(runtime), path_(std::move(path)) {}
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  void Reset(FileAccess access);                    // open an existing file
  void ResetProgramFile(ProgramFileAccess access);  // open the program's own executable
  void Rewrite();                                   // create empty
  uint64_t Size();                                  // 0 when it fails
  void Seek(uint32_t position);
  uint32_t BlockRead(std::span<uint8_t> buffer);       // bytes read; a short read is no error
  uint32_t BlockWrite(std::span<const uint8_t> data);  // bytes written; short is no error
  void Close();
  bool is_open() const { return handle_.has_value(); }

 private:
  bool Usable();
  Runtime& runtime_;
  Bytes path_;
  std::optional<FileHandle> handle_;
};

}  // namespace dkl
