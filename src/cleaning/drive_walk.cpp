#include "cleaning/drive_walk.h"

#include <set>
#include <vector>

#include "cleaning/clean_archive.h"
#include "cleaning/final_report.h"
#include "cleaning/processed_log.h"
#include "platform/current_directory.h"
#include "screen/fatal_exit.h"
#include "screen/furniture.h"
#include "screen/program.h"
#include "screen/status_field.h"
#include "screen/text_console.h"

namespace dkl {

namespace {

constexpr uint8_t kEsc = 27;
constexpr uint32_t kNodeBytes = 8;

// The directories of the walked drive. Each one is charged to the capped memory area as a DOS
// list holds it there (a node of two four-byte offsets, and the path as a length byte and its
// characters), so a drive whose list does not fit ends with 203 at the same directory; only
// the budget matters, so the paths themselves are kept here.
struct DirectoryList {
  std::vector<Text<>> paths;
  uint32_t mark = 0;
};

void AppendDirectory(Program& p, DirectoryList& list, const Text<>& path) {
  if (list.paths.empty()) list.mark = p.runtime.heap().Mark();
  p.runtime.Allocate(kNodeBytes);
  p.runtime.Allocate(static_cast<uint32_t>(path.size()) + 1);
  list.paths.push_back(path);
}

void EnterDirectory(Program& p, const Text<>& path) {
  if (const uint16_t error = ChangeCurrentDirectory(p.machine.files(), path.str()); error != 0) {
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
  uint16_t result = p.machine.files().FindFirst("*.*", attribute::kDirectory, search);
  while (result == dos_error::kNone) {
    if (WalkEnters(base, search)) {
      const Text<> child = base + "\\" + search.name;
      AppendDirectory(p, list, child);
      CollectDirectories(p, list, child);
    }
    result = p.machine.files().FindNext(search);
  }
}

void PollAbortKey(Program& p) {
  if (KeyAvailable(p) && GetKey(p) == kEsc) AbortRun(p);
}

void ScanDirectories(Program& p, const DirectoryList& list, const Bytes& pattern) {
  for (const Text<>& path : list.paths) {
    EnterDirectory(p, path);
    ShowStatusField(p, StatusFieldCode::kFolder, path);
    PollAbortKey(p);
    // Cleaning rewrites an archive while the search of its directory goes on, so the search
    // may meet it again: every archive is cleaned once per directory.
    std::set<Bytes> cleaned;
    SearchRecord search;
    uint16_t result = p.machine.files().FindFirst(pattern, attribute::kAll, search);
    while (result == dos_error::kNone) {
      if (cleaned.insert(search.name).second) CleanArchive(p, path, search.name);
      result = p.machine.files().FindNext(search);
      PollAbortKey(p);
    }
  }
}

}  // namespace

void WalkDrive(Program& p) {
  const OperationScope scope(p.runtime, "WalkDrive");
  p.walk_unreported = true;
  DirectoryList list;
  AppendDirectory(p, list, "\\");
  CollectDirectories(p, list, "\\");
  ScanDirectories(p, list, "*.ZIP");
  ReturnToStartDirectory(p);
  p.runtime.heap().Release(list.mark);
}

}  // namespace dkl
