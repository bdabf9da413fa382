#include "cleaning/drive_walk.h"

#include <cstring>
#include <optional>
#include <set>

#include "cleaning/clean_archive.h"
#include "cleaning/final_report.h"
#include "cleaning/processed_log.h"
#include "program.h"
#include "screen/fatal_exit.h"
#include "screen/furniture.h"
#include "screen/status_field.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint32_t kNodeBytes = 8;
constexpr uint32_t kNoNode = 0xFFFFFFFF;

// The directories of the walked drive, in the capped memory area: each node holds the offset
// of its path block and of the next node (four bytes each); a path block is a length byte
// followed by the characters.
struct DirectoryList {
  std::optional<uint32_t> head;
  uint32_t tail = 0;
  uint32_t mark = 0;
};

uint32_t LoadWord(Heap& heap, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, heap.Block(offset, 4).data(), 4);
  return value;
}

void StoreWord(Heap& heap, uint32_t offset, uint32_t value) {
  std::memcpy(heap.Block(offset, 4).data(), &value, 4);
}

void AppendDirectory(Program& p, DirectoryList& list, const Text<>& path) {
  Heap& heap = p.runtime.heap();
  if (!list.head) list.mark = heap.Mark();
  const uint32_t node = p.runtime.Allocate(kNodeBytes);
  StoreWord(heap, node + 4, kNoNode);
  const uint32_t text = p.runtime.Allocate(static_cast<uint32_t>(path.size()) + 1);
  const std::span<uint8_t> block = heap.Block(text, static_cast<uint32_t>(path.size()) + 1);
  block[0] = static_cast<uint8_t>(path.size());
  std::memcpy(block.data() + 1, path.view().data(), path.size());
  StoreWord(heap, node, text);
  if (!list.head) {
    list.head = node;
  } else {
    StoreWord(heap, list.tail + 4, node);
  }
  list.tail = node;
}

Text<> NodePath(Heap& heap, uint32_t node) {
  const uint32_t text = LoadWord(heap, node);
  const uint8_t length = heap.Block(text, 1)[0];
  const std::span<uint8_t> block = heap.Block(text, length + 1u);
  return Text<>(std::string_view(reinterpret_cast<const char*>(block.data()) + 1, length));
}

void EnterDirectory(Program& p, const Text<>& path) {
  if (const uint16_t error = ChangeCurrentDirectory(p.machine, path.str()); error != 0) {
    p.runtime.Raise(error);
  }
}

// Whether the walk enters a directory the search returned. One on another filesystem (a mount
// inside the drive) is left out as a symbolic link is, and so is one whose path would be too long
// for a text: cut, it would name another directory.
bool WalkEnters(const Text<>& base, const SearchRecord& entry) {
  if ((entry.attributes & attribute::kDirectory) == 0) return false;
  if (entry.name == "." || entry.name == "..") return false;
  if (entry.other_file_system) return false;
  return base.size() + 1 + entry.name.size() <= Text<>::kMax;
}

// Pre-order: each directory followed at once by its whole subtree. Every level keeps its own
// search, so it resumes correctly after the recursion has moved the current directory. The
// search asks for every name: a directory whose name has an extension (OLD.DIR, or an alias
// like WINDOW~1.1 of "Windows 3.1") is walked like any other. Hidden and system directories
// stay out, as the directory search leaves them out.
void CollectDirectories(Program& p, DirectoryList& list, const Text<>& path) {
  EnterDirectory(p, path);
  const Text<> base = path == "\\" ? Text<>() : path;
  SearchRecord search;
  uint16_t result = p.machine.FindFirst("*.*", attribute::kDirectory, search);
  while (result == dos_error::kNone) {
    if (WalkEnters(base, search)) {
      const Text<> child = base + "\\" + search.name;
      AppendDirectory(p, list, child);
      CollectDirectories(p, list, child);
    }
    result = p.machine.FindNext(search);
  }
}

void PollAbortKey(Program& p) {
  if (KeyAvailable(p) && GetKey(p) == kEsc) AbortRun(p);
}

void ScanDirectories(Program& p, const DirectoryList& list, const Bytes& pattern) {
  Heap& heap = p.runtime.heap();
  for (uint32_t node = list.head ? *list.head : kNoNode; node != kNoNode;
       node = LoadWord(heap, node + 4)) {
    const Text<> path = NodePath(heap, node);
    EnterDirectory(p, path);
    ShowStatusField(p, 'D', path);
    PollAbortKey(p);
    // Cleaning rewrites an archive while the search of its directory goes on, so the search
    // may meet it again: every archive is cleaned once per directory.
    std::set<Bytes> cleaned;
    SearchRecord search;
    uint16_t result = p.machine.FindFirst(pattern, attribute::kAll, search);
    while (result == dos_error::kNone) {
      if (cleaned.insert(search.name).second) CleanArchive(p, path, search.name);
      result = p.machine.FindNext(search);
      PollAbortKey(p);
    }
  }
}

}  // namespace

void WalkDrive(Program& p) {
  const OperationScope scope(p.runtime, "WalkDrive");
  DirectoryList list;
  AppendDirectory(p, list, "\\");
  CollectDirectories(p, list, "\\");
  ScanDirectories(p, list, "*.ZIP");
  ReturnToStartDirectory(p);
  p.runtime.heap().Release(list.mark);
}

}  // namespace dkl
