#include "cleaning/drive_walk.h"

#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "cleaning/walk_queue.h"
#include "cleaning/walk_report.h"
#include "platform/archive_names.h"
#include "platform/current_directory.h"
#include "state/run_context.h"

namespace dkl {

namespace {

constexpr uint32_t kNodeBytes = 8;

// The directories of the walked drive. Each one is charged to the capped memory area as a DOS
// list holds it there (a node of two four-byte offsets, and the path as a length byte and its
// characters), so a drive whose list does not fit ends with 203 at the same directory; only
// the budget matters, so the paths themselves are kept here.
struct DirectoryList {
  std::vector<Text<>> paths;
  uint32_t mark = 0;
};

void AppendDirectory(RunContext& p, DirectoryList& list, const Text<>& path) {
  if (list.paths.empty()) list.mark = p.runtime.heap().Mark();
  p.runtime.Allocate(kNodeBytes);
  p.runtime.Allocate(static_cast<uint32_t>(path.size()) + 1);
  list.paths.push_back(path);
}

void EnterDirectory(RunContext& p, const Text<>& path) {
  if (const uint16_t error = ChangeCurrentDirectory(p.machine.files(), path.str()); error != 0) {
    p.runtime.Raise(error);
  }
}

bool IsSubdirectory(const SearchRecord& entry) {
  return (entry.attributes & attribute::kDirectory) != 0 && entry.name != "." && entry.name != "..";
}

// Why the walk does not enter a directory the search returned; nothing when it does. Hidden and
// system directories stay out, as the DOS search leaves them out. One on another filesystem (a
// mount inside the drive) is left out as a symbolic link is, and so is one whose path would be
// too long for a text: cut, it would name another directory.
std::optional<std::string_view> NotWalkedReason(const Text<>& base, const SearchRecord& entry) {
  if ((entry.attributes & attribute::kHidden) != 0) return "not walked: hidden folder";
  if ((entry.attributes & attribute::kSystem) != 0) return "not walked: system folder";
  if (entry.other_file_system) return "not walked: another file system";
  if (base.size() + 1 + entry.name.size() > Text<>::kMax) return "not walked: path too long";
  return std::nullopt;
}

// Pre-order: each directory followed at once by its whole subtree. Every level keeps its own
// search, so it resumes correctly after the recursion has moved the current directory. The
// search asks for every name: a directory whose name has an extension (OLD.DIR, or an alias
// like WINDOW~1.1 of "Windows 3.1") is walked like any other. It also asks for hidden and system
// directories, to name them as left out; the folder's links to folders are named after them.
void CollectDirectories(RunContext& p, WalkQueue& queue, DirectoryList& list, const Text<>& path) {
  EnterDirectory(p, path);
  const Text<> base = path == "\\" ? Text<>() : path;
  const Bytes drive_base = p.run.DriveText.str() + base.str();
  SearchRecord search;
  constexpr uint8_t kMask = attribute::kDirectory | attribute::kHidden | attribute::kSystem;
  uint16_t result = p.machine.files().FindFirst("*.*", kMask, search);
  while (result == dos_error::kNone) {
    if (IsSubdirectory(search)) {
      if (const auto reason = NotWalkedReason(base, search)) {
        const Bytes left_out = drive_base + "\\" + search.name;
        queue.LeftOut(LeftOutKind::kFolder, left_out, p.machine.files().HostPathOf(left_out),
                      std::string(*reason));
      } else {
        const Text<> child = base + "\\" + search.name;
        AppendDirectory(p, list, child);
        CollectDirectories(p, queue, list, child);
      }
    }
    result = p.machine.files().FindNext(search);
  }
  for (const FolderLink& link : p.machine.files().LinksIn((p.run.DriveText + path).str())) {
    if (!link.to_folder) continue;
    queue.LeftOut(LeftOutKind::kFolder, drive_base + "\\" + link.dos_name, link.host_path,
                  "not walked: symbolic link");
  }
}

// The folder's links named like archives, which are never cleaned: a tool would write through
// them to a file that may lie anywhere.
void NameArchiveLinks(RunContext& p, WalkQueue& queue, const Text<>& path) {
  const Bytes drive_base = p.run.DriveText.str() + (path == "\\" ? Bytes() : path.str());
  for (const FolderLink& link : p.machine.files().LinksIn((p.run.DriveText + path).str())) {
    if (link.to_folder || !IsZipHostName(link.host_name)) continue;
    queue.LeftOut(LeftOutKind::kArchive, drive_base + "\\" + link.dos_name, link.host_path,
                  "not processed: symbolic link");
  }
}

void ScanDirectories(RunContext& p, WalkQueue& queue, const DirectoryList& list,
                     const Bytes& pattern) {
  for (const Text<>& path : list.paths) {
    EnterDirectory(p, path);
    queue.FolderEntered(path);
    queue.PollStop();
    // Cleaning rewrites an archive while the search of its directory goes on, so the search
    // may meet it again: every archive is cleaned once per directory.
    std::set<Bytes> cleaned;
    SearchRecord search;
    uint16_t result = p.machine.files().FindArchivesFirst(pattern, search);
    while (result == dos_error::kNone) {
      if (cleaned.insert(search.name).second) {
        queue.Clean(path, search.name);
      }
      result = p.machine.files().FindNext(search);
      queue.PollStop();
    }
    NameArchiveLinks(p, queue, path);
  }
}

}  // namespace

void WalkDrive(RunContext& p, WalkReport& report) {
  {
    const OperationScope scope(p.runtime, "WalkDrive");
    WalkQueue queue(p, report);
    report.WalkStarted();
    DirectoryList list;
    AppendDirectory(p, list, "\\");
    CollectDirectories(p, queue, list, "\\");
    ScanDirectories(p, queue, list, "*.ZIP");
    queue.Finish();
    ReturnToStartDirectory(p.runtime, p.run.StartDirectory.str());
    p.runtime.heap().Release(list.mark);
  }
  // Told outside the walk's own operation: the report's ends name theirs.
  report.WalkEnded();
}

}  // namespace dkl
