// What the roles of the virtual machine share: its options, the adapter, the keys, the disk with
// its open handles, the children run and the record of services. One per virtual machine.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/children.h"
#include "platform/cp437.h"
#include "platform/dos_names.h"
#include "platform/dos_resolution.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/keyboard.h"
#include "platform/video_adapter.h"
#include "platform/virtual/virtual_disk.h"
#include "platform/virtual/virtual_options.h"

namespace dkl {

class VirtualMachine;

inline constexpr std::size_t kMaxOpenFiles = 20;  // the FILES= of a small DOS machine

struct OpenHandle {
  std::shared_ptr<Bytes> contents;
  char drive = 'C';
  FileAccess access = FileAccess::kRead;
  uint32_t position = 0;
};

// A live search: it continues after the last entry returned, by creation sequence, so entries
// created during the search are still met.
struct VirtualSearch : SearchCursor {
  DiskPath directory;
  Bytes pattern;
  uint8_t mask = 0;
  bool started = false;  // find-first got as far as the directory
  std::optional<uint64_t> last_sequence;
};

// A test's own mistake in setting up or inspecting the machine.
[[noreturn]] inline void Misuse(const std::string& what) {
  throw std::invalid_argument(what);
}

struct VirtualState {
  explicit VirtualState(VirtualOptions options_in)
      : options(std::move(options_in)), video(options.adapter, options.video_mode) {}

  VirtualOptions options;
  VideoAdapter video;
  bool beeped = false;
  uint32_t video_stores = 0;
  uint32_t snow_safe_stores = 0;
  bool last_read_in_retrace = false;
  bool stored_since_read = false;

  std::deque<BiosKey> keys;
  std::deque<BiosKey> keys_when_waited;
  uint32_t idle_polls = 0;

  VirtualDisk disk;
  char current_drive = 'C';
  std::map<Bytes, uint16_t> open_errors;  // by DiskPath::Key
  uint16_t program_update_error = dos_error::kNone;
  HandleTable<OpenHandle> handles{kMaxOpenFiles};
  // Files longer than their stored bytes (SetFileLength); held here, so no other file can take
  // a removed one's place.
  std::map<std::shared_ptr<Bytes>, uint64_t> sparse_lengths;

  std::vector<ChildRun> children;
  std::function<void(VirtualMachine&, const ChildRun&)> child_hook;
  bool any_program_runs = false;  // Execute starts a child whose program is not on the disk
  ChildEnd child_end;
  std::vector<Bytes> error_lines;
  std::vector<std::string> events;
  std::array<uint32_t, 256> vectors{};
  std::vector<std::string> output_lines;
  std::vector<std::string> progress;

  // Every service but the key-waiting test ends a run of idle keyboard polls.
  void Serve() { idle_polls = 0; }

  // A path the program gives, by the DOS rule: under kMayBeMissing the last part may be missing
  // (then it keeps its spelling); every earlier one must be a folder.
  DosResult<DiskPath> Resolve(std::string_view path,
                              LastPart last = LastPart::kMayBeMissing) const {
    const auto resolved = ResolveDosPath(
        disk, path, static_cast<uint8_t>(current_drive - 'A'),
        [this](uint8_t drive) { return disk.Drive(static_cast<char>('A' + drive))->current; },
        last);
    if (!resolved.ok()) return {{}, resolved.error};
    return {DiskPath{static_cast<char>('A' + resolved.value.drive), resolved.value.host_parts,
                     resolved.value.missing_name},
            dos_error::kNone};
  }

  DiskFault FaultOf(char drive) const {
    const VirtualDrive* found = disk.Drive(drive);
    return found == nullptr ? DiskFault::kNone : found->fault;
  }

  OpenHandle* Handle(FileHandle handle) { return handles.Find(handle); }

  // Where a child runs, for the record of its run (the host parts when the folder is gone).
  Bytes FullCurrentDirectory() const {
    const auto dos = disk.CurrentDosDirectory(current_drive);
    Bytes text = dos.value;
    if (!dos.ok()) {
      for (const std::string& part : disk.Drive(current_drive)->current) {
        text += (text.empty() ? "" : "\\") + Utf8ToCp437Replacing(part, '_');
      }
    }
    return Bytes{current_drive, ':', '\\'} + text;
  }

  uint64_t LengthOf(const std::shared_ptr<Bytes>& contents) const {
    const auto sparse = sparse_lengths.find(contents);
    return sparse == sparse_lengths.end() ? contents->size() : sparse->second;
  }

  // A new end for the file: stored bytes past it go, a hole before it stays unstored.
  void SetLength(const std::shared_ptr<Bytes>& contents, uint64_t length) {
    if (length < contents->size()) contents->resize(static_cast<std::size_t>(length));
    if (length > contents->size()) {
      sparse_lengths[contents] = length;
    } else {
      sparse_lengths.erase(contents);
    }
  }
};

}  // namespace dkl
