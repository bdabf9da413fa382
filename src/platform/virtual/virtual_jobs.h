// The virtual machine's jobs, for tests that opt in (VirtualMachine::RunJobs): a walk's archives
// have their commands run as jobs, up to a number at once, and the test scripts which job under
// way ends at each wait. A job's commands run (through Execute, hook and all, in the folder the
// job started in) when it ends, so what they change appears at that moment, as a job's work
// does on the host when its worker has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/children.h"
#include "platform/virtual/virtual_state.h"

namespace dkl {

class VirtualJobs final : public CommandJobs {
 public:
  VirtualJobs(VirtualState& state, Children& children) : state_(state), children_(children) {}

  bool HasRoom() const override { return jobs_.size() < state_.jobs_at_once; }
  // By the file's place on the disk, whatever name led to it.
  bool Edits(const Bytes& name) const override;
  // Recorded as "JobStarted D:\GAMES\X.ZIP".
  JobId Start(const Bytes& name, std::vector<JobCommand> commands) override;
  // Ends the job under way whose archive stands first in the script's order, else the oldest:
  // recorded as "JobEnded D:\GAMES\X.ZIP", then its commands run.
  std::optional<EndedJob> WaitForEnd() override;
  bool UnderWay() const override { return !jobs_.empty(); }

 private:
  struct Job {
    JobId id = 0;
    Bytes path;  // the archive's full DOS path, as the script and the events name it
    Bytes key;   // its place on the disk
    uint8_t drive = 0;
    std::vector<std::string> folder;  // the drive's current folder when it started
    std::vector<JobCommand> commands;
  };

  // The disk place `name` names from the current folder; empty when it names nothing.
  Bytes KeyOf(const Bytes& name) const;
  JobEnd Run(const Job& job);

  VirtualState& state_;
  Children& children_;
  std::vector<Job> jobs_;
  JobId next_id_ = 1;
};

}  // namespace dkl
