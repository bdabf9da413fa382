// Untyped files of bytes over the files role, with the runtime's pending I/O result.
#pragma once

#include <cstdint>
#include <span>

#include "platform/named_file.h"

namespace dkl {

// An untyped file of bytes by name, under the pending-result rule of NamedFile.
class ByteFile : public NamedFile {
 public:
  ByteFile(Runtime& runtime, Bytes path) : NamedFile(runtime, std::move(path)) {}

  void Reset(FileAccess access);                    // open an existing file
  void ResetProgramFile(ProgramFileAccess access);  // open the program's own executable
  void Rewrite();                                   // create empty
  uint64_t Size();                                  // 0 when it fails
  void Seek(uint32_t position);
  uint32_t BlockRead(std::span<uint8_t> buffer);       // bytes read; a short read is no error
  uint32_t BlockWrite(std::span<const uint8_t> data);  // bytes written; short is no error
};

}  // namespace dkl
