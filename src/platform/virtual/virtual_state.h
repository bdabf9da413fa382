// What the roles of the virtual machine share: its options, the adapter, the keys, the disk with
// the DOS file system over it (current drive and directories, open handles), the children run
// and the record of services. One per virtual machine.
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
#include "platform/dos_drive_view.h"
#include "platform/dos_files.h"
#include "platform/dos_names.h"
#include "platform/dos_resolution.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/video_adapter.h"
#include "platform/virtual/virtual_disk.h"
#include "platform/virtual/virtual_options.h"

namespace dkl {

class VirtualMachine;

inline constexpr std::size_t kMaxOpenFiles = 20;  // the FILES= of a small DOS machine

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
  bool end_requested = false;  // a signal came: the next keyboard service ends the program

  VirtualDisk disk;
  DosDriveView view{disk};
  DosFiles dos_files{disk, view, kMaxOpenFiles};
  uint16_t program_update_error = dos_error::kNone;

  std::vector<ChildRun> children;
  std::function<void(VirtualMachine&, const ChildRun&)> child_hook;
  bool any_program_runs = false;  // Execute starts a child whose program is not on the disk
  ChildEnd child_end;
  bool previewing = false;
  // Jobs a test opted into: how many under way at once (none: one archive at a time), and the
  // archives whose jobs end first, in that order.
  unsigned jobs_at_once = 0;
  std::vector<Bytes> jobs_end_first;
  std::vector<std::string> record_lines;  // written by hooks since the last TakeRecord
  std::vector<Bytes> error_lines;
  std::vector<std::string> events;
  std::array<uint32_t, 256> vectors{};
  std::vector<std::string> output_lines;
  std::vector<std::string> progress;
  // Symbolic links by their folder's DiskPath::Key: the disk itself holds none, as a search
  // lists none.
  std::map<Bytes, std::vector<FolderLink>> links;

  // Every service but the key-waiting test ends a run of idle keyboard polls.
  void Serve() { idle_polls = 0; }

  char current_drive() const { return static_cast<char>('A' + view.current_drive()); }
  CurrentDirectoryOf CurrentParts() const {
    return [this](uint8_t drive) { return view.CurrentParts(drive); };
  }

  // A path the program gives, by the DOS rule: under kMayBeMissing the last part may be missing
  // (then it keeps its spelling); every earlier one must be a folder.
  DosResult<DiskPath> Resolve(std::string_view path,
                              LastPart last = LastPart::kMayBeMissing) const {
    const auto resolved = view.Resolve(path, last);
    if (!resolved.ok()) return {{}, resolved.error};
    return {DiskPath{static_cast<char>('A' + resolved.value.drive), resolved.value.host_parts,
                     resolved.value.missing_name},
            dos_error::kNone};
  }

  // Where a child runs, for the record of its run (the host parts when the folder is gone).
  Bytes FullCurrentDirectory() const {
    const uint8_t drive = view.current_drive();
    const auto dos = view.CurrentDirectory(drive);
    Bytes text = dos.value;
    if (!dos.ok()) {
      for (const std::string& part : view.CurrentParts(drive)) {
        if (!text.empty()) text += '\\';
        text += Utf8ToCp437Replacing(part, '_');
      }
    }
    return Bytes{current_drive(), ':', '\\'} + text;
  }
};

}  // namespace dkl
