/*
 * Keeps started jobs in a list, oldest first, and runs a job's commands only when WaitForEnd picks
 * it. Run borrows the shared drive view and record for those commands and puts both back
 * afterwards.
 */
#include "platform/virtual/virtual_jobs.h"

#include <algorithm>
#include <utility>

namespace dkl {

Bytes VirtualJobs::KeyOf(const Bytes& name) const {
  const auto where = state_.Resolve(name, LastPart::kMustExist);
  return where.ok() ? where.value.Key() : Bytes();
}

bool VirtualJobs::Edits(const Bytes& name) const {
  const Bytes key = KeyOf(name);
  // An empty key means a name that leads to nothing; without this test it would match a job whose
  // own name led to nothing.
  return !key.empty() &&
         std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.key == key; });
}

JobId VirtualJobs::Start(const Bytes& name, std::vector<JobCommand> commands) {
  state_.Serve();
  Bytes folder = state_.FullCurrentDirectory();
  if (folder.back() != '\\') folder += '\\';
  const uint8_t drive = state_.view.current_drive();
  // Drive, folder and key are taken now, because the walk may have moved elsewhere when the
  // commands run.
  jobs_.push_back({next_id_++, folder + name, KeyOf(name), drive, state_.view.CurrentParts(drive),
                   std::move(commands)});
  state_.events.push_back("JobStarted " + jobs_.back().path);
  return jobs_.back().id;
}

JobEnd VirtualJobs::Run(const Job& job) {
  // In the job's folder, the walk's own put back after; its record apart from any other.
  const uint8_t drive = state_.view.current_drive();
  // This is the walk's folder on the job's drive, which need not be the current drive; both are
  // saved, as both are changed below.
  std::vector<std::string> folder = state_.view.CurrentParts(job.drive);
  std::vector<std::string> outer_record = std::exchange(state_.record_lines, {});
  state_.view.SelectDrive(job.drive);
  state_.view.SetCurrentParts(job.drive, job.folder);
  JobEnd end;
  for (const JobCommand& command : job.commands) {
    const uint16_t start_error = children_.Execute(command.program, command.tail);
    // A command that did not start has no return code to ask for, so it gets an empty ChildEnd;
    // the commands after it still run.
    end.commands.push_back(
        {start_error, start_error == dos_error::kNone ? children_.ChildReturnCode() : ChildEnd{}});
  }
  end.record = std::exchange(state_.record_lines, std::move(outer_record));
  state_.view.SetCurrentParts(job.drive, std::move(folder));
  state_.view.SelectDrive(drive);
  return end;
}

std::optional<EndedJob> VirtualJobs::WaitForEnd() {
  state_.Serve();
  if (jobs_.empty()) return std::nullopt;
  // The oldest job is the fallback; a scripted path with no job under way is passed over.
  auto ending = jobs_.begin();
  for (const Bytes& path : state_.jobs_end_first) {
    const auto found =
        std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.path == path; });
    if (found != jobs_.end()) {
      ending = found;
      break;
    }
  }
  // Taken out of the list before its commands run, so Edits and UnderWay no longer count it while
  // they do.
  const Job job = std::move(*ending);
  jobs_.erase(ending);
  state_.events.push_back("JobEnded " + job.path);
  return EndedJob{job.id, Run(job)};
}

}  // namespace dkl
