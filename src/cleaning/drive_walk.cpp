#include "cleaning/drive_walk.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleaning/directory_list.h"
#include "cleaning/walk_queue.h"
#include "cleaning/walk_report.h"
#include "platform/archive_names.h"
#include "platform/current_directory.h"
#include "state/run_context.h"

namespace dkl {

namespace {

constexpr uint8_t kFolderMask = attribute::kDirectory | attribute::kHidden | attribute::kSystem;

// A folder gone since its parent was listed (removed or renamed meanwhile) and one the walk may
// not read are left out with their reason; nothing for any other error.
std::optional<std::string_view> UnreachableReason(uint16_t error) {
  if (error == dos_error::kPathNotFound) return "not walked: gone";
  if (error == dos_error::kAccessDenied) return "not walked: cannot be read";
  return std::nullopt;
}

void NameUnreachable(RunContext& p, WalkQueue& queue, const Text<>& path, std::string_view reason) {
  const Bytes dos_path = p.run.DriveText.str() + (path == "\\" ? Bytes() : path.str());
  queue.LeftOut(LeftOutKind::kFolder, dos_path, p.machine.files().HostPathOf(dos_path),
                std::string(reason));
}

// Makes the folder current; a folder that is left out is named, any other failure ends the
// walk with its runtime error. False when it is left out.
bool EnterDirectory(RunContext& p, WalkQueue& queue, const Text<>& path) {
  const uint16_t error = ChangeCurrentDirectory(p.machine.files(), path.str());
  if (error == dos_error::kNone) return true;
  const auto reason = UnreachableReason(error);
  if (!reason) p.runtime.Raise(error);
  NameUnreachable(p, queue, path, *reason);
  return false;
}

// Whether a search's first result is the folder's: one that went or cannot be read since it was
// entered is named as left out (then false).
bool SearchedFolder(RunContext& p, WalkQueue& queue, const Text<>& path, uint16_t result) {
  const auto reason = UnreachableReason(result);
  if (!reason) return true;
  NameUnreachable(p, queue, path, *reason);
  return false;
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
// A child is entered and its search started before it joins the list, so one that is gone or
// cannot be read is named instead.
void CollectDirectories(RunContext& p, WalkQueue& queue, DirectoryList& list, uint32_t index,
                        const Text<>& path, SearchRecord& search, uint16_t result) {
  const Text<> base = path == "\\" ? Text<>() : path;
  const Bytes drive_base = p.run.DriveText.str() + base.str();
  while (result == dos_error::kNone) {
    if (IsSubdirectory(search)) {
      const Text<> child = base + "\\" + search.name;
      if (const auto reason = NotWalkedReason(base, search)) {
        const Bytes left_out = drive_base + "\\" + search.name;
        queue.LeftOut(LeftOutKind::kFolder, left_out, p.machine.files().HostPathOf(left_out),
                      std::string(*reason));
      } else if (EnterDirectory(p, queue, child)) {
        SearchRecord child_search;
        const uint16_t child_result = p.machine.files().FindFirst("*.*", kFolderMask, child_search);
        if (SearchedFolder(p, queue, child, child_result)) {
          const uint32_t child_index = list.Add(index, search.name);
          CollectDirectories(p, queue, list, child_index, child, child_search, child_result);
        }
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
  for (uint32_t index = 0; index < list.size(); ++index) {
    const Text<> path = list.PathOf(index);
    if (!EnterDirectory(p, queue, path)) continue;
    queue.FolderEntered(path);
    queue.PollStop();
    // Cleaning rewrites an archive while the search of its directory goes on, so the search
    // may meet it again: every archive is cleaned once per directory.
    std::set<Bytes> cleaned;
    SearchRecord search;
    uint16_t result = p.machine.files().FindArchivesFirst(pattern, search);
    if (!SearchedFolder(p, queue, path, result)) continue;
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

// Every folder of the drive, or the walk ends before anything is cleaned when the list cannot
// hold them all, saying how many did not fit.
void CollectDrive(RunContext& p, WalkQueue& queue, DirectoryList& list) {
  const Text<> root = "\\";
  if (const uint16_t error = ChangeCurrentDirectory(p.machine.files(), root.str()); error != 0) {
    p.runtime.Raise(error);
  }
  SearchRecord search;
  const uint16_t result = p.machine.files().FindFirst("*.*", kFolderMask, search);
  CollectDirectories(p, queue, list, list.Add(DirectoryList::kNoParent, Bytes()), root, search,
                     result);
  if (list.not_held() == 0) return;
  const char* folders = list.not_held() == 1 ? " folder of " : " folders of ";
  p.machine.streams().WriteErrorLine("deklutr: " + std::to_string(list.not_held()) + folders +
                                     p.run.DriveText.str() +
                                     " could not be held in the walk's folder list (" +
                                     std::to_string(list.size()) + " were); nothing was cleaned");
  p.runtime.Raise(runtime_error::kHeapOverflow);
}

}  // namespace

void WalkDrive(RunContext& p, WalkReport& report) {
  {
    const OperationScope scope(p.runtime, "WalkDrive");
    WalkQueue queue(p, report);
    report.WalkStarted();
    DirectoryList list(p.runtime);
    CollectDrive(p, queue, list);
    ScanDirectories(p, queue, list, "*.ZIP");
    queue.Finish();
    ReturnToStartDirectory(p.runtime, p.run.StartDirectory.str());
  }
  // Told outside the walk's own operation: the report's ends name theirs.
  report.WalkEnded();
}

}  // namespace dkl
