/*
 * Closes the held handle and gates operations on the runtime's pending result.
 */
#include "platform/named_file.h"

namespace dkl {

NamedFile::~NamedFile() {
  if (handle_) runtime_.files().CloseFile(*handle_);
}

bool NamedFile::Usable() {
  if (runtime_.pending_io() != 0) return false;
  if (!handle_) {
    runtime_.SetIoResult(runtime_error::kFileNotOpen);
    return false;
  }
  return true;
}

void NamedFile::Close() {
  if (!Usable()) return;
  const uint16_t error = runtime_.files().CloseFile(*handle_);
  // Dropped even when the close failed, so the destructor cannot close the handle twice.
  handle_.reset();
  if (error != 0) runtime_.SetIoResult(error);
}

}  // namespace dkl
