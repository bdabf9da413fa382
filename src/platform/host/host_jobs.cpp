#include "platform/host/host_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/host/child_fork.h"
#include "platform/host/host_children.h"
#include "platform/host/process_group.h"
#include "platform/posix/full_io.h"

namespace dkl {

namespace {

// What a worker writes for each command, in one write: a pipe never splits it.
struct EndRecord {
  uint32_t index = 0;
  uint16_t start_error = 0;
  uint8_t code = 0;
  uint8_t stopped = 0;
  uint8_t unknown = 0;
};

// A worker whose set-up failed runs no command: each one fails to start.
[[noreturn]] void RefuseJob(std::size_t commands, int writer) {
  for (std::size_t i = 0; i < commands; ++i) {
    EndRecord record;
    record.index = static_cast<uint32_t>(i);
    record.start_error = dos_error::kFileNotFound;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    WriteFull(writer, std::span<const uint8_t>(bytes, sizeof(record)));
  }
  ::_exit(1);
}

// The worker: dies with the program (a command under way runs to its end, as it would if the
// program were killed during it), runs each command and tells its end. `error` is that of its
// set-up so far (ForkChild).
[[noreturn]] void BeWorker(HostChildren& children, std::vector<PreparedChild>& prepared,
                           WorkingFolder& working, pid_t program, int writer, int error) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != program) ::_exit(0);
  // It never writes where the program does, nor anything the program had buffered.
  if (error == 0) error = PutStandardStreamsOnNull();
  DropBufferedStreams();
  if (error != 0) RefuseJob(prepared.size(), writer);
  // Its commands stay in its group, and end with it when the walk ends the group.
  for (PreparedChild& child : prepared) child.start.own_group = false;
  // A preview's working folder is made and removed here, beside the other jobs, not in the
  // program, which waits for nothing but the jobs' ends.
  working.Make();
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    EndRecord record;
    record.index = static_cast<uint32_t>(i);
    record.start_error = prepared[i].start_error;
    if (prepared[i].start_error == 0) {
      const ChildOutcome outcome = children.Run(prepared[i]);
      record.start_error = outcome.start_error;
      record.code = outcome.end.code;
      record.stopped = outcome.end.stopped ? 1 : 0;
      record.unknown = outcome.end.unknown ? 1 : 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
    if (WriteFull(writer, std::span<const uint8_t>(bytes, sizeof(record))).done != sizeof(record)) {
      ::_exit(1);
    }
  }
  // Ending with 0 tells the program the folder is gone.
  working.Remove();
  ::_exit(0);
}

// A worker that has ended, not yet reaped, so that its group keeps its number: whatever still
// runs in its group ends now. One that died may have left its command editing the archive, which
// the walk is about to measure: that command is gone when this returns.
void EndWorkerGroup(pid_t worker) {
  siginfo_t info{};
  const int waited = RetryOnEintr(
      [&] { return ::waitid(P_PID, static_cast<id_t>(worker), &info, WEXITED | WNOWAIT); });
  if (waited != 0) return;
  EndProcessGroup(worker, info.si_code != CLD_EXITED);
}

// A command the worker never told of (it was killed, or could not write) ended unknown.
JobEnd UnknownEnds(std::size_t count) {
  JobEnd end;
  end.commands.assign(count, JobCommandEnd{0, ChildEnd{0, false, true}});
  return end;
}

}  // namespace

HostJobs::~HostJobs() {
  Abandon();
}

void HostJobs::Abandon() {
  for (Job& job : jobs_) {
    job.reader.Reset();
    int status = 0;
    RetryOnEintr([&] { return ::waitpid(job.worker, &status, 0); });
  }
  jobs_.clear();
}

bool HostJobs::Edits(const Bytes& name) const {
  const FileKey file = children_.FileKey(name);
  looked_up_.emplace(name, file);
  return file &&
         std::any_of(jobs_.begin(), jobs_.end(), [&](const Job& job) { return job.file == file; });
}

JobId HostJobs::Start(const Bytes& name, std::vector<JobCommand> commands) {
  children_.BeforeWait();
  Job job;
  job.id = next_id_++;
  job.file = looked_up_ && looked_up_->first == name ? looked_up_->second : children_.FileKey(name);
  looked_up_.reset();
  job.end = UnknownEnds(commands.size());
  // The job's own record: its commands write to it, and it is read once the worker has ended,
  // so the records of archives under way together never mix.
  job.record = HostChildren::MakeRecordFile();
  job.working = children_.NameWorkingFolder(job.id);
  std::vector<PreparedChild> prepared =
      children_.PrepareJob(commands, job.record.get(), job.working);
  // Only a process of one thread is copied to run a worker (child_fork.h); any other runs the
  // job's commands itself, one after the other, before it goes on.
  if (!RunsOneThread()) return RunHere(std::move(job), prepared);
  // Learnt here, so that no worker's copies need to learn it again.
  DescriptorsAnExecKeeps();
  int pipe_ends[2] = {-1, -1};
  const auto fail_to_start = [&](int error) {
    // No worker: every command that would have run fails to start, as Execute's would.
    const uint16_t start_error =
        error == ENOMEM || error == EAGAIN ? dos_error::kNotEnoughMemory : dos_error::kFileNotFound;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
      job.end.commands[i] = {prepared[i].start_error != 0 ? prepared[i].start_error : start_error,
                             {}};
    }
    // Nothing ran, so nothing was recorded.
    if (job.record.valid()) job.end.record = std::vector<std::string>();
    ended_.push_back({job.id, std::move(job.end)});
    return job.id;
  };
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail_to_start(errno);
  UniqueFd reader(pipe_ends[0]);
  UniqueFd writer(pipe_ends[1]);
  const pid_t program = ::getpid();
  const ForkedChild worker = ForkChild(EndingSignals::kIgnored);
  if (worker.pid == 0) {
    reader.Reset();
    BeWorker(children_, prepared, job.working, program, writer.get(), worker.error);
  }
  writer.Reset();
  if (worker.pid < 0) return fail_to_start(worker.error);
  job.worker = worker.pid;
  job.reader = std::move(reader);
  jobs_.push_back(std::move(job));
  return jobs_.back().id;
}

JobId HostJobs::RunHere(Job job, const std::vector<PreparedChild>& prepared) {
  job.working.Make();
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    if (prepared[i].start_error != 0) {
      job.end.commands[i] = {prepared[i].start_error, {}};
      continue;
    }
    const ChildOutcome outcome = children_.Run(prepared[i]);
    job.end.commands[i] = {outcome.start_error, outcome.end};
  }
  if (job.record.valid()) job.end.record = HostChildren::ReadRecord(job.record.get());
  ended_.push_back({job.id, std::move(job.end)});
  return job.id;
}

bool HostJobs::ReadEnds(Job& job) {
  EndRecord record;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  const FullIo read = ReadFull(job.reader.get(), std::span<uint8_t>(bytes, sizeof(record)));
  if (read.done == sizeof(record)) {
    if (record.index < job.end.commands.size()) {
      job.end.commands[record.index] = {record.start_error,
                                        {record.code, record.stopped != 0, record.unknown != 0}};
    }
    return false;
  }
  // The worker has closed its end: it has told all it will.
  job.reader.Reset();
  EndWorkerGroup(job.worker);
  int status = 0;
  const pid_t waited = RetryOnEintr([&] { return ::waitpid(job.worker, &status, 0); });
  if (job.record.valid()) job.end.record = HostChildren::ReadRecord(job.record.get());
  job.record.Reset();
  // A worker that ended well removed its folder; one killed may have left it.
  if (waited == job.worker && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    job.working.Forget();
  } else {
    job.working.Remove();
  }
  return true;
}

std::optional<EndedJob> HostJobs::WaitForEnd() {
  looked_up_.reset();
  children_.BeforeWait();
  while (ended_.empty() && !jobs_.empty()) {
    std::vector<pollfd> ready;
    ready.reserve(jobs_.size());
    for (const Job& job : jobs_) ready.push_back({job.reader.get(), POLLIN, 0});
    const int polled =
        RetryOnEintr([&] { return ::poll(ready.data(), static_cast<nfds_t>(ready.size()), -1); });
    if (polled < 0) break;
    // Every worker that has told all it will ends, oldest first; the rest go on.
    std::vector<Job> going;
    going.reserve(jobs_.size());
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      if (ready[i].revents != 0 && ReadEnds(jobs_[i])) {
        ended_.push_back({jobs_[i].id, std::move(jobs_[i].end)});
      } else {
        going.push_back(std::move(jobs_[i]));
      }
    }
    jobs_ = std::move(going);
  }
  std::optional<EndedJob> ended;
  if (!ended_.empty()) {
    ended.emplace(std::move(ended_.front()));
    ended_.pop_front();
  }
  return ended;
}

}  // namespace dkl
