/*
 * Wraps one file handle and reports failures through the runtime's pending result instead of
 * return values. While a result is pending, every operation here does nothing until it is taken.
 * The result belongs to the runtime, so an error on one file also holds up others that share it.
 */
#include "platform/byte_file.h"

namespace dkl {

ByteFile::~ByteFile() {
  // Closes even while an error is pending, when Close would do nothing; an error from this close
  // is dropped.
  if (handle_) runtime_.files().CloseFile(*handle_);
}

bool ByteFile::Usable() {
  if (runtime_.pending_io() != 0) return false;
  if (!handle_) {
    runtime_.SetIoResult(runtime_error::kFileNotOpen);
    return false;
  }
  return true;
}

void ByteFile::Reset(FileAccess access) {
  if (runtime_.pending_io() != 0) return;
  // An object that is opened again gives up its old handle first, so it never holds two.
  if (handle_) Close();
  const auto opened = runtime_.files().OpenFile(path_, access);
  if (!opened.ok()) return runtime_.SetIoResult(opened.error);
  handle_ = opened.value;
}

void ByteFile::ResetProgramFile(ProgramFileAccess access) {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  const auto opened = runtime_.files().OpenProgramFile(access);
  if (!opened.ok()) return runtime_.SetIoResult(opened.error);
  handle_ = opened.value;
}

void ByteFile::Rewrite() {
  if (runtime_.pending_io() != 0) return;
  if (handle_) Close();
  const auto created = runtime_.files().CreateFile(path_, 0);
  if (!created.ok()) return runtime_.SetIoResult(created.error);
  handle_ = created.value;
}

uint64_t ByteFile::Size() {
  // An empty file also gives 0, so only the pending result tells it from a failure.
  if (!Usable()) return 0;
  const auto size = runtime_.files().FileSize(*handle_);
  if (!size.ok()) {
    runtime_.SetIoResult(size.error);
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

void ByteFile::Close() {
  if (!Usable()) return;
  const uint16_t error = runtime_.files().CloseFile(*handle_);
  // The handle is forgotten even when closing failed, so the destructor does not close it twice.
  handle_.reset();
  if (error != 0) runtime_.SetIoResult(error);
}

}  // namespace dkl
