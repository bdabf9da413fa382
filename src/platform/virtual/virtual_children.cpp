/*
 * Stands in for running child programs: calls are served, logged as events in the shared
 * VirtualState and answered from it. Execute records the run and then either calls the test's hook
 * or just reports whether the program would start. The end of the last child is read afterwards
 * through ChildReturnCode.
 */
#include "platform/virtual/virtual_children.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace dkl {

// A hook or any_program_runs makes every path startable; otherwise the path must resolve to an
// entry with contents, so a directory does not start.
bool VirtualChildren::ProgramStarts(const Bytes& full_program) const {
  const VirtualState& s = state_;
  if (s.child_hook || s.any_program_runs) return true;
  const auto where = s.Resolve(full_program.substr(0, 79));
  const DiskEntry* entry = where.ok() ? s.disk.Find(where.value) : nullptr;
  return entry != nullptr && entry->contents != nullptr;
}

uint16_t VirtualChildren::Execute(const Bytes& full_program, const Bytes& tail) {
  VirtualState& s = state_;
  s.Serve();
  // Reset before each run, so that an earlier child's end is not reported for this one.
  s.child_end = ChildEnd{};
  // Load-and-execute takes 79 characters of the program's path.
  const Bytes program = full_program.substr(0, 79);
  const ChildRun run{program, tail, s.FullCurrentDirectory(), s.previewing};
  s.children.push_back(run);
  s.events.push_back("Execute " + program + "|" + tail);
  if (s.child_hook) {
    // A child cannot change the parent's current drive or directories.
    const uint8_t drive = s.view.current_drive();
    // The hook may move around the same view, so every drive's directory is saved first and put
    // back afterwards.
    std::array<std::vector<std::string>, kDriveCount> directories;
    for (uint8_t each = 0; each < kDriveCount; ++each)
      directories[each] = s.view.CurrentParts(each);
    // Calling a copy keeps the running hook alive if it assigns a new one to child_hook.
    const auto hook = s.child_hook;  // the hook may replace itself
    hook(owner_, run);
    s.view.SelectDrive(drive);
    for (uint8_t each = 0; each < kDriveCount; ++each) {
      s.view.SetCurrentParts(each, std::move(directories[each]));
    }
    return dos_error::kNone;
  }
  return ProgramStarts(program) ? dos_error::kNone : dos_error::kFileNotFound;
}

ChildEnd VirtualChildren::ChildReturnCode() {
  state_.Serve();
  return state_.child_end;
}

uint16_t VirtualChildren::CheckProgram(const Bytes& program) {
  state_.Serve();
  state_.events.push_back("CheckProgram " + program);
  return ProgramStarts(program) ? dos_error::kNone : dos_error::kFileNotFound;
}

bool VirtualChildren::RunsOwnTools(const Bytes& interpreter, const std::vector<Bytes>&) {
  state_.Serve();
  state_.events.push_back("RunsOwnTools " + interpreter);
  return state_.options.own_tools && ProgramStarts(interpreter);
}

bool VirtualChildren::BeginPreview(const Bytes& walked_root) {
  state_.Serve();
  state_.events.push_back(walked_root.empty() ? "BeginPreview" : "BeginPreview " + walked_root);
  state_.previewing = true;
  return true;
}

void VirtualChildren::EndPreview() {
  state_.Serve();
  // Ending a preview that was never begun leaves no event.
  if (!state_.previewing) return;
  state_.events.push_back("EndPreview");
  state_.previewing = false;
}

std::optional<std::vector<std::string>> VirtualChildren::TakeRecord() {
  state_.Serve();
  // Taking the lines also resets the store, so the next call returns only newer ones.
  return std::exchange(state_.record_lines, {});
}

}  // namespace dkl
