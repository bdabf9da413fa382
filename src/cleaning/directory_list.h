// The folders of a walked drive, collected before any is searched for archives: each kept as
// its parent's place in the list and its own DOS name, so a folder costs the same however deep
// it lies.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos_types.h"
#include "platform/text.h"

namespace dkl {

class Runtime;

class DirectoryList {
 public:
  static constexpr uint32_t kNoParent = UINT32_MAX;

  // Charges each folder to the runtime's capped memory area as its list holds it there: a node
  // of two four-byte offsets (its parent and the next folder) and the name as a length byte and
  // its characters. What does not fit is only counted.
  explicit DirectoryList(Runtime& runtime);
  ~DirectoryList();
  DirectoryList(const DirectoryList&) = delete;
  DirectoryList& operator=(const DirectoryList&) = delete;

  // The root first (no parent, no name); a folder's place in the list, or kNoParent when it did
  // not fit.
  uint32_t Add(uint32_t parent, const Bytes& name);
  // The folders that did not fit.
  uint64_t not_held() const { return not_held_; }
  std::size_t size() const { return folders_.size(); }
  // "\" for the root, else "\GAMES\DOOM".
  Text<> PathOf(uint32_t index) const;

 private:
  struct Folder {
    uint32_t parent;
    Bytes name;
  };
  Runtime& runtime_;
  uint32_t mark_;
  std::vector<Folder> folders_;
  uint64_t not_held_ = 0;
};

}  // namespace dkl
