// What the text and byte files share: a file by name over the files role, under the runtime's
// pending-result rule. Every operation does nothing while a failure is pending and records its
// own failure as pending; the caller tests (TakeIoResult) or raises (CheckIo) it.
#pragma once

#include <optional>

#include "platform/runtime.h"

namespace dkl {

class NamedFile {
 public:
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  void Close();
  bool is_open() const { return handle_.has_value(); }

 protected:
  NamedFile(Runtime& runtime, Bytes path) : runtime_(runtime), path_(std::move(path)) {}
  // Closes a file still open, keeping quiet about a failure: nobody is left to take it.
  ~NamedFile();

  // Closes what is open and opens the file through `open`, which asks the files role for a
  // handle. False when it did not open, its failure then pending, or when one was already.
  template <typename Open>
  bool OpenWith(Open open) {
    if (runtime_.pending_io() != 0) return false;
    if (handle_) Close();
    const DosResult<FileHandle> opened = open(runtime_.files());
    if (!opened.ok()) {
      runtime_.SetIoResult(opened.error);
      return false;
    }
    handle_ = opened.value;
    return true;
  }
  // Whether an operation on the open file may go ahead: nothing pending, and open (a file that
  // is not makes kFileNotOpen pending).
  bool Usable();

  Runtime& runtime_;
  Bytes path_;
  std::optional<FileHandle> handle_;
};

}  // namespace dkl
