// The virtual machine's child programs role: every run recorded, a test's hook run in place of
// the child.
#pragma once

#include "platform/children.h"
#include "platform/virtual/virtual_jobs.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualChildren : public Children {
 public:
  VirtualChildren(VirtualState& state, VirtualMachine& owner)
      : state_(state), owner_(owner), jobs_(state, *this) {}

  uint16_t Execute(const Bytes& program, const Bytes& tail) override;
  ChildEnd ChildReturnCode() override;
  // 0 for a program Execute would start, else 2.
  uint16_t CheckProgram(const Bytes& program) override;
  // As options.own_tools says, for any interpreter that starts.
  bool RunsOwnTools(const Bytes& interpreter, const std::vector<Bytes>& commands) override;
  // Recorded as "BeginPreview" and "EndPreview"; runs in between are marked as previews.
  bool BeginPreview(const Bytes& walked_root) override;
  void EndPreview() override;
  // The lines hooks wrote since the last call.
  std::optional<std::vector<std::string>> TakeRecord() override;
  // None unless the test opted in (VirtualMachine::RunJobs).
  CommandJobs* Jobs() override { return state_.jobs_at_once > 0 ? &jobs_ : nullptr; }

 private:
  // Whether Execute would start the program (the path cut to 79 characters).
  bool ProgramStarts(const Bytes& program) const;

  VirtualState& state_;
  VirtualMachine& owner_;  // handed to the test's hook
  VirtualJobs jobs_;
};

}  // namespace dkl
