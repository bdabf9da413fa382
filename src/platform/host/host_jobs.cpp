#include "platform/host/host_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/host/host_children.h"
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

// The run's ending signals are the run's to act on: a worker finishes its job whatever comes,
// and the program decides what follows. Every signal the run catches goes back to its default
// (the commands get defaults anyway), and none is blocked.
void SetWorkerSignals() {
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number == SIGKILL || signal_number == SIGSTOP) continue;
    struct sigaction action {};
    if (::sigaction(signal_number, nullptr, &action) != 0) continue;
    if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) continue;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal_number, &fallback, nullptr);
  }
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
    ::signal(signal_number, SIG_IGN);
  ::signal(SIGCHLD, SIG_DFL);
}

// The worker's own streams on /dev/null: it never writes where the program does.
void PutStreamsOnNull() {
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) return;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null, fd);
  if (null > STDERR_FILENO) ::close(null);
}

// The worker: dies with the program (a command under way runs to its end, as it would if the
// program were killed during it), runs each command and tells its end.
[[noreturn]] void BeWorker(HostChildren& children, const std::vector<PreparedChild>& prepared,
                           pid_t program, int writer) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != program) ::_exit(0);
  SetWorkerSignals();
  PutStreamsOnNull();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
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
  ::_exit(0);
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

bool HostJobs::WaitForPlace(const Bytes& name) {
  const FileKey file = children_.FileKey(name);
  auto busy = [&] {
    if (jobs_.size() >= limit_) return true;
    for (const Job& job : jobs_) {
      if (file && job.file == file) return true;
    }
    return false;
  };
  bool waited = false;
  while (busy()) {
    Collect(true);
    waited = true;
  }
  return waited;
}

void HostJobs::Start(const Bytes& name, std::vector<JobCommand> commands,
                     std::function<void(const JobEnd&)> ended) {
  children_.BeforeWait();
  while (jobs_.size() >= limit_) Collect(true);
  Job job;
  job.file = children_.FileKey(name);
  job.end = UnknownEnds(commands.size());
  job.ended = std::move(ended);
  // The job's own record: its commands write to it, and it is read once the worker has ended,
  // so the records of archives under way together never mix.
  job.record = HostChildren::MakeRecordFile();
  job.working = children_.MakeWorkingFolder();
  std::vector<PreparedChild> prepared;
  prepared.reserve(commands.size());
  for (const JobCommand& command : commands) {
    prepared.push_back(
        children_.Prepare(command.program, command.tail, job.record.get(), job.working));
  }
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
    job.ended(job.end);
  };
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return fail_to_start(errno);
  UniqueFd reader(pipe_ends[0]);
  UniqueFd writer(pipe_ends[1]);
  // Nothing the program has buffered may be written twice, once by the worker; no handler of
  // the program's may run in the worker before it has set its own.
  std::fflush(nullptr);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  const pid_t program = ::getpid();
  const pid_t worker = ::fork();
  if (worker == 0) {
    reader.Reset();
    BeWorker(children_, prepared, program, writer.get());
  }
  const int fork_error = errno;
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  writer.Reset();
  if (worker < 0) return fail_to_start(fork_error);
  job.worker = worker;
  job.reader = std::move(reader);
  jobs_.push_back(std::move(job));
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
  int status = 0;
  RetryOnEintr([&] { return ::waitpid(job.worker, &status, 0); });
  if (job.record.valid()) job.end.record = HostChildren::ReadRecord(job.record.get());
  job.record.Reset();
  job.working.Remove();
  return true;
}

void HostJobs::Collect(bool wait) {
  if (wait) children_.BeforeWait();
  bool collected = false;
  while (!jobs_.empty()) {
    std::vector<pollfd> ready;
    ready.reserve(jobs_.size());
    for (const Job& job : jobs_) ready.push_back({job.reader.get(), POLLIN, 0});
    const int timeout = wait && !collected ? -1 : 0;
    const int polled = RetryOnEintr(
        [&] { return ::poll(ready.data(), static_cast<nfds_t>(ready.size()), timeout); });
    if (polled <= 0) return;
    std::vector<Job> ended;
    std::vector<Job> going;
    going.reserve(jobs_.size());
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      if (ready[i].revents != 0 && ReadEnds(jobs_[i])) {
        ended.push_back(std::move(jobs_[i]));
      } else {
        going.push_back(std::move(jobs_[i]));
      }
    }
    jobs_ = std::move(going);
    for (Job& job : ended) {
      collected = true;
      job.ended(job.end);
    }
  }
}

}  // namespace dkl
