// The host's jobs: each job's commands run by a worker, a copy of this process forked for the
// job, which runs them one after the other as Execute would and writes each one's end down a
// pipe. The program itself goes on meanwhile; it alone owns the terminal, and it collects each
// worker's ends and then the worker, so none outlives its job.
//
// What a worker assumes, and how each is held (child_fork.h has the set-up it shares with every
// child of the run):
// - the program runs one thread when it forks, for the worker runs the program's code (it
//   allocates, and starts children): checked at every start (RunsOneThread); a program of more
//   threads runs the job's commands itself, before Start returns;
// - a signal sent to the program's group is the program's to act on: the worker leads a group of
//   its own before any can reach it and ignores the ending signals for good; each command it
//   starts gets them back as the program was started with them;
// - it inherits the program's descriptors and keeps them, for the prepared commands' folders and
//   record are among them; each command closes what an exec would. Its standard streams are on
//   /dev/null and nothing the program had buffered is written by it;
// - it dies with the program (a parent-death signal); the command under way runs to its end;
// - its commands stay in the group it leads: when it has ended, before it is reaped, the program
//   ends that group, and waits for it to be gone when the worker died, so that a worker killed
//   while a command edits its archive leaves that archive as the kill left it (whole: the tools
//   are crash-safe) before the walk measures it, its commands' ends unknown.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "platform/children.h"
#include "platform/host/host_preview_folder.h"
#include "platform/posix/unique_fd.h"

namespace dkl {

class HostChildren;
struct PreparedChild;

class HostJobs final : public CommandJobs {
 public:
  // At most `limit` jobs under way at once.
  HostJobs(HostChildren& children, unsigned limit) : children_(children), limit_(limit) {}
  // Waits for the workers still under way, telling nobody.
  ~HostJobs() override;
  void Abandon();
  HostJobs(const HostJobs&) = delete;
  HostJobs& operator=(const HostJobs&) = delete;

  bool HasRoom() const override { return jobs_.size() < limit_; }
  bool Edits(const Bytes& name) const override;
  // A worker that cannot be made ends the job at once, none of its commands started.
  JobId Start(const Bytes& name, std::vector<JobCommand> commands) override;
  // Polls the workers' pipes until one has told all it will and has been waited for.
  std::optional<EndedJob> WaitForEnd() override;
  bool UnderWay() const override { return !jobs_.empty() || !ended_.empty(); }

 private:
  using FileKey = std::optional<std::pair<uint64_t, uint64_t>>;
  struct Job {
    JobId id = 0;
    pid_t worker = -1;
    UniqueFd reader;  // the worker's ends, one record a command
    FileKey file;
    JobEnd end;       // as far as the worker told it: a command it never told of ended unknown
    UniqueFd record;  // what the job's commands record, read when the worker has ended
    WorkingFolder
        working;  // a preview's copies: made and removed by the worker, or here after it died
  };

  // Reads what the worker wrote; true once it has closed its end and been waited for.
  static bool ReadEnds(Job& job);
  // Runs the job's commands in this process; the job has ended when it returns.
  JobId RunHere(Job job, const std::vector<PreparedChild>& prepared);

  HostChildren& children_;
  unsigned limit_;
  // The file Edits looked up last, by its name: the walk asks it right before it starts that
  // archive's job, with no wait between, and the job's key is not looked up again.
  mutable std::optional<std::pair<Bytes, FileKey>> looked_up_;
  std::vector<Job> jobs_;
  std::deque<EndedJob> ended_;  // ended and not yet handed back (a worker that never started)
  JobId next_id_ = 1;
};

}  // namespace dkl
