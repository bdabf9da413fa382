#include "cleaning/directory_list.h"

#include "platform/runtime.h"

namespace dkl {

namespace {

constexpr uint32_t kNodeBytes = 8;

}  // namespace

DirectoryList::DirectoryList(Runtime& runtime) : runtime_(runtime), mark_(runtime.heap().Mark()) {}

DirectoryList::~DirectoryList() {
  runtime_.heap().Release(mark_);
}

uint32_t DirectoryList::Add(uint32_t parent, const Bytes& name) {
  // Once one did not fit, none after it is held: the count is of the folders past the cap.
  Heap& heap = runtime_.heap();
  if (not_held_ > 0 || !heap.Allocate(kNodeBytes) ||
      !heap.Allocate(static_cast<uint32_t>(name.size()) + 1)) {
    ++not_held_;
    return kNoParent;
  }
  folders_.push_back({parent, name});
  return static_cast<uint32_t>(folders_.size() - 1);
}

Text<> DirectoryList::PathOf(uint32_t index) const {
  std::vector<uint32_t> chain;
  for (uint32_t at = index; folders_[at].parent != kNoParent; at = folders_[at].parent) {
    chain.push_back(at);
  }
  if (chain.empty()) return "\\";
  Text<> path;
  for (auto at = chain.rbegin(); at != chain.rend(); ++at) path += "\\" + folders_[*at].name;
  return path;
}

}  // namespace dkl
