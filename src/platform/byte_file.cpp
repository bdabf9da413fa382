/*
 * Runs untyped file operations on the runtime's files role and stores their errors as the
 * runtime's pending I/O result instead of returning them. Reset, ResetProgramFile or Rewrite has
 * to open the file first; the other calls ask Usable before they touch the handle, and do nothing
 * or give 0 when it refuses.
 */
#include "platform/byte_file.h"

namespace dkl {

void ByteFile::Reset(FileAccess access) {
  OpenWith([&](Files& files) { return files.OpenFile(path_, access); });
}

void ByteFile::ResetProgramFile(ProgramFileAccess access) {
  OpenWith([&](Files& files) { return files.OpenProgramFile(access); });
}

void ByteFile::Rewrite() {
  OpenWith([&](Files& files) { return files.CreateFile(path_, 0); });
}

uint64_t ByteFile::Size() {
  if (!Usable()) return 0;
  const auto size = runtime_.files().FileSize(*handle_);
  if (!size.ok()) {
    runtime_.SetIoResult(size.error);
    // An empty file gives 0 as well; only the pending result tells the two apart.
    return 0;
  }
  return size.value;
}

void ByteFile::Seek(uint32_t position) {
  if (!Usable()) return;
  const auto moved =
      runtime_.files().SeekFile(*handle_, static_cast<int32_t>(position), SeekOrigin::kStart);
  if (!moved.ok()) runtime_.SetIoResult(moved.error);
}

uint32_t ByteFile::BlockRead(std::span<uint8_t> buffer) {
  if (!Usable()) return 0;
  const auto read = runtime_.files().ReadFile(*handle_, buffer);
  if (!read.ok()) runtime_.SetIoResult(read.error);
  return read.value;
}

uint32_t ByteFile::BlockWrite(std::span<const uint8_t> data) {
  if (!Usable()) return 0;
  const auto written = runtime_.files().WriteFile(*handle_, data);
  if (!written.ok()) runtime_.SetIoResult(written.error);
  return written.value;
}

}  // namespace dkl
