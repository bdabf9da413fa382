// The open files of a program by DOS handle: DOS hands out the lowest free handle, from 5 up (0 to
// 4 are its standard devices), and refuses with 4 (too many open files) past its limit.
#pragma once

#include <cstddef>
#include <map>
#include <utility>

#include "platform/dos_types.h"
#include "platform/files.h"

namespace dkl {

template <typename File>
class HandleTable {
 public:
  static constexpr FileHandle kFirstHandle = 5;

  // At most `limit` files open at once.
  explicit HandleTable(std::size_t limit) : limit_(limit) {}

  bool full() const { return files_.size() >= limit_; }
  std::size_t size() const { return files_.size(); }

  // The handle the file is now open under, or error 4.
  DosResult<FileHandle> Add(File file) {
    if (full()) return {0, dos_error::kTooManyOpenFiles};
    FileHandle handle = kFirstHandle;
    for (const auto& [used, open] : files_) {
      if (used < handle) continue;
      if (used != handle) break;
      ++handle;
    }
    files_.emplace(handle, std::move(file));
    return {handle, dos_error::kNone};
  }

  // The file open under the handle, or null.
  File* Find(FileHandle handle) {
    const auto found = files_.find(handle);
    return found == files_.end() ? nullptr : &found->second;
  }

  // Takes the file out of the table; false for a handle that is not open.
  bool Take(FileHandle handle, File& file) {
    const auto found = files_.find(handle);
    if (found == files_.end()) return false;
    file = std::move(found->second);
    files_.erase(found);
    return true;
  }

 private:
  std::size_t limit_;
  std::map<FileHandle, File> files_;
};

}  // namespace dkl
