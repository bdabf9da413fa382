/*
 * Runs an archive's commands as host processes and gathers what they write to their record.
 * Execute turns a DOS program text and tail into a prepared child, runs it, waits, and keeps its
 * end for ChildReturnCode. The commands run between two calls of TakeRecord share one record file
 * and, in a preview, one working folder; TakeRecord gives back the record's lines and clears both
 * for the next archive. Prepare, PrepareJob and Run take the record and folder as arguments
 * instead of reading those members, so a job can bring its own. A preview covers the commands run
 * between BeginPreview and EndPreview.
 */
#include "platform/host/host_children.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <system_error>
#include <variant>

#include "platform/cp437.h"
#include "platform/edit_record_form.h"
#include "platform/host/child_process.h"
#include "platform/host/host_jobs.h"
#include "platform/host/job_count.h"
#include "platform/posix/full_io.h"
#include "platform/posix/own_programs.h"
#include "platform/posix/unique_fd.h"
#include "platform/runtime.h"
#include "platform/test_points.h"

namespace dkl {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kProgramMax = 79;

}  // namespace

// O_APPEND makes every write land at the end, so children that inherit the descriptor one after
// another cannot overwrite what an earlier one wrote. If the flag cannot be set the file is given
// up, and the caller sees an invalid descriptor.
UniqueFd HostChildren::MakeRecordFile() {
  UniqueFd fd(::memfd_create("deklutr-record", MFD_CLOEXEC));
  if (fd.valid() && ::fcntl(fd.get(), F_SETFL, O_APPEND) != 0) fd.Reset();
  return fd;
}

// Reads with pread from offset 0, so the file position that the children's writes have moved does
// not matter. The text "a\n\nb" gives "a", "" and "b"; a final '\n' adds no empty line after it,
// and an empty file gives an empty list, which is different from nothing, the answer to a failed
// read.
std::optional<std::vector<std::string>> HostChildren::ReadRecord(int fd) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (off_t offset = 0;;) {
    const ssize_t got =
        RetryOnEintr([&] { return ::pread(fd, buffer.data(), buffer.size(), offset); });
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    lines.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return lines;
}

HostChildren::HostChildren(HostConsoleIo& io, const VideoAdapter& adapter,
                           const DosFileSystem& file_system, const HostProgramNames& names,
                           HostStreams& streams, BundledTools bundled, unsigned jobs)
    : io_(io),
      adapter_(adapter),
      file_system_(file_system),
      names_(names),
      streams_(streams),
      bundled_(std::move(bundled)),
      jobs_asked_(jobs) {}

// Defined here and not in the header, where HostJobs is only declared: the unique_ptr needs the
// whole type to delete it.
HostChildren::~HostChildren() = default;

CommandJobs* HostChildren::Jobs() {
  if (jobs_asked_ != 1 && !jobs_) {
    const unsigned jobs = jobs_asked_ == 0 ? DefaultJobs() : jobs_asked_;
    // From here on the count reads as 1, so the question is settled once: if DefaultJobs() gave 1,
    // later calls return null at once without working it out again.
    jobs_asked_ = 1;
    if (jobs > 1) jobs_ = std::make_unique<HostJobs>(*this, jobs);
  }
  return jobs_.get();
}

void HostChildren::BeforeWait() {
  io_.NoteOtherService();
  // Ctrl-C or an ending signal does not stop an archive between its commands: the program ends
  // at its next keyboard service, once the archive is done.
  io_.Flush(adapter_, true);
}

uint16_t HostChildren::Execute(const Bytes& program, const Bytes& tail) {
  BeforeWait();
  // Cleared first, so that when the child cannot be started ChildReturnCode does not report the
  // end of the one before it.
  last_child_ = ChildEnd{};
  // The commands since the last take write to one record, made before the first of them.
  if (!record_.valid() && !record_lost_) {
    record_ = MakeRecordFile();
    // A failure is remembered until the next take. Were the file tried again for the archive's
    // second command, the record would lack the first command's lines and still pass for a whole
    // one.
    record_lost_ = !record_.valid();
  }
  // Made at the archive's first command and kept for the following ones, so they find each other's
  // working copies; TakeRecord removes it.
  if (preview_ && working_.path().empty()) working_ = preview_->MakeWorkingFolder();
  const PreparedChild child =
      Prepare(program, tail, record_.valid() ? record_.get() : -1, working_);
  if (child.start_error != dos_error::kNone) return child.start_error;
  const ChildOutcome outcome = Run(child);
  last_child_ = outcome.end;
  return outcome.start_error;
}

WorkingFolder HostChildren::MakeWorkingFolder() const {
  return preview_ ? preview_->MakeWorkingFolder() : WorkingFolder();
}

WorkingFolder HostChildren::NameWorkingFolder(uint64_t job) const {
  return preview_ ? preview_->NameWorkingFolder(job) : WorkingFolder();
}

// Finds the program, then opens the current folder, and stops at the first of these that fails
// with start_error set and nothing to start. A caller must look at start_error before it hands the
// result to Run.
PreparedChild HostChildren::Prepare(const Bytes& program, const Bytes& tail, int record_fd,
                                    const WorkingFolder& working) {
  PreparedChild child;
  const std::optional<fs::path> host_program = HostProgram(program);
  if (!host_program) {
    child.start_error = dos_error::kFileNotFound;
    return child;
  }
  const auto directory = file_system_.CurrentHostDirectory();
  if (!directory.ok()) {
    child.start_error = directory.error;
    return child;
  }
  // Opened now, as the drive's other files are: the child starts in this folder whatever its
  // name leads to by then.
  ReachTestPoint(TestPoint::kChildDirectory, [&] { return directory.value.native(); });
  child.directory = UniqueFd(file_system_.OpenCurrentHostDirectory());
  if (!child.directory.valid()) {
    child.start_error = dos_error::kPathNotFound;
    return child;
  }
  // The child inherits the environment, with the names this run last resolved and the folder it
  // starts in handed down.
  // The record and the preview are named to every child; the tools alone read them.
  std::vector<std::string> variables = {
      std::string(kGivenNamesVariable) + "=" + file_system_.GivenNamesText(),
      std::string(kStartFolderVariable) + "=" + directory.value.native(),
      std::string(kPreviewFolderVariable) + "=" +
          (!preview_                ? std::string()
           : working.path().empty() ? preview_->path().native()
                                    : working.path().native())};
  if (record_fd >= 0) {
    variables.push_back(std::string(kRecordFdVariable) + "=" + std::to_string(record_fd));
  }
  // The tail is cut while still in code page 437, so the limit counts DOS characters and the UTF-8
  // argument may be longer in bytes. The start holds only the number of the folder's descriptor;
  // child.directory owns it and has to stay open until the child has been started.
  child.start = ChildStart{*host_program,         Cp437ToUtf8(tail.substr(0, kCommandTailMax)),
                           directory.value,       std::move(variables),
                           child.directory.get(), record_fd};
  child.bundled = IsBundled(*host_program);
  return child;
}

std::vector<PreparedChild> HostChildren::PrepareJob(const std::vector<JobCommand>& commands,
                                                    int record_fd, const WorkingFolder& working) {
  std::vector<PreparedChild> prepared;
  prepared.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    std::size_t same = 0;
    // Looks for an earlier command with the same program that was prepared without error. For the
    // programs A, B, A the third command stops at index 0 and copies its start; had that A failed,
    // the search would run on to 2 and the third would be prepared afresh.
    while (same < i &&
           (commands[same].program != commands[i].program || prepared[same].start_error != 0)) {
      ++same;
    }
    if (same == i) {
      prepared.push_back(Prepare(commands[i].program, commands[i].tail, record_fd, working));
      continue;
    }
    PreparedChild child;
    // The copy carries the earlier child's descriptor number but not its ownership, so the whole
    // list must be kept until the last of the job's children has started.
    child.start = prepared[same].start;
    child.start.argument = Cp437ToUtf8(commands[i].tail.substr(0, kCommandTailMax));
    child.bundled = prepared[same].bundled;
    prepared.push_back(std::move(child));
  }
  return prepared;
}

ChildOutcome HostChildren::Run(const PreparedChild& child) {
  if (!child.bundled) return RunChild(child.start);
  return RunChildHere(child.start, [this, &child](const std::vector<std::string>& argv) {
    return bundled_.run(argv, child.start.program);
  });
}

std::optional<std::pair<uint64_t, uint64_t>> HostChildren::FileKey(const Bytes& name) const {
  // Only a key to wait on: the file is opened, when it is, by those who edit it.
  const std::optional<struct stat> info = file_system_.StatOfFile(name);
  if (!info) return std::nullopt;
  return std::pair{static_cast<uint64_t>(info->st_dev), static_cast<uint64_t>(info->st_ino)};
}

std::optional<fs::path> HostChildren::HostProgram(const Bytes& program) const {
  // DOS takes 79 characters of a program's path. A host path is not cut: cut, it would name
  // another file, or none, and every archive would silently stay as it was.
  const bool host_path = !program.empty() && program.front() == '/';
  // A DOS path of 85 characters is looked up by its first 79.
  const Bytes program_text = host_path ? program : program.substr(0, kProgramMax);
  if (program_text.empty()) return std::nullopt;
  fs::path host_program;
  if (host_path) {
    const std::optional<std::string> spelled = names_.HostSpelling(program_text);
    host_program = spelled ? fs::path(*spelled) : fs::path(Cp437ToUtf8(program_text));
  } else {
    const auto resolved = file_system_.Resolve(program_text, LastPart::kMustExist);
    if (!resolved.ok()) return std::nullopt;
    host_program = resolved.value.host;
  }
  struct stat info {};
  // A folder usually has execute permission too, so the check for a regular file is what keeps one
  // out. stat follows links, so a link to a program is accepted.
  if (::stat(host_program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(host_program.c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return host_program;
}

bool HostChildren::IsBundled(const fs::path& file) {
  // A copy of this process runs the tools only where it can close what an exec would close.
  if (bundled_.build_id.empty() || !bundled_.run || ::access("/proc/self/fd", X_OK) != 0) {
    return false;
  }
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  // The change time is joined into nanoseconds: 5 s and 20 ns give 5000000020. A file rewritten in
  // place keeps its inode but gets a new change time, and so is looked into again.
  const Checked key{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                    static_cast<uint64_t>(info.st_size),
                    info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec, false};
  // One file's answer is kept, so two programs used in turn are each read every time. The answer
  // is stored without a lock: calls must not overlap on different threads.
  if (checked_ && checked_->device == key.device && checked_->inode == key.inode &&
      checked_->size == key.size && checked_->changed_ns == key.changed_ns) {
    return checked_->bundled;
  }
  checked_ = key;
  checked_->bundled = HoldsToolsBuild(file, bundled_.build_id);
  return checked_->bundled;
}

ChildEnd HostChildren::ChildReturnCode() {
  io_.NoteOtherService();
  return last_child_;
}

uint16_t HostChildren::CheckProgram(const Bytes& program) {
  io_.NoteOtherService();
  if (const std::optional<fs::path> host = HostProgram(program)) {
    if (!IsThisProgram(*host)) return dos_error::kNone;
    streams_.NoteError("deklutr: COMSPEC names this program itself (" + host->native() +
                       "), not a command interpreter; unset COMSPEC to use the bundled one");
    return dos_error::kFileNotFound;
  }
  // The note on where the interpreter was looked for is written only when the default name is in
  // use, the search found nothing and COMSPEC is unset; any other missing program gets the error
  // code alone.
  if (program == names_.default_comspec() && !names_.interpreter_search().found &&
      std::getenv("COMSPEC") == nullptr) {
    streams_.NoteError(NoInterpreterNote(names_.interpreter_search()));
  }
  return dos_error::kFileNotFound;
}

bool HostChildren::RunsOwnTools(const Bytes& interpreter, const std::vector<Bytes>& commands) {
  io_.NoteOtherService();
  const std::optional<fs::path> host_program = HostProgram(interpreter);
  if (!host_program || !IsBundled(*host_program) || !bundled_.runs_tool) return false;
  for (const Bytes& command : commands) {
    // The first word ends at the first space; a command without one is taken whole, since find
    // then gives npos. An empty list of commands passes once the interpreter has.
    const std::string word = Cp437ToUtf8(command.substr(0, command.find(' ')));
    if (!bundled_.runs_tool(word, *host_program)) return false;
  }
  return true;
}

bool HostChildren::BeginPreview(const Bytes& walked_root) {
  io_.NoteOtherService();
  std::optional<fs::path> root;
  if (!walked_root.empty()) {
    const auto resolved = file_system_.Resolve(walked_root, LastPart::kMustExist);
    std::error_code error;
    if (resolved.ok()) root = fs::canonical(resolved.value.host, error);
    // When canonical fails it still gives a path, an empty one, so root alone would not show the
    // failure and error is checked as well.
    if (!root || error) return false;
  }
  auto made = HostPreviewFolder::Make(root);
  if (auto* why = std::get_if<std::string>(&made)) {
    streams_.NoteError("deklutr: no folder for the preview: " + *why);
    return false;
  }
  preview_.emplace(std::move(std::get<HostPreviewFolder>(made)));
  return true;
}

void HostChildren::EndPreview() {
  // A preview ended early still has workers writing their copies: they go first.
  if (jobs_) jobs_->Abandon();
  // The working folder lies inside the preview's folder, so it goes before the preview itself is
  // dropped.
  working_.Remove();
  preview_.reset();
}

void HostChildren::ExplainPreviewFolderFull(int64_t archive_bytes) {
  if (!preview_) return;
  const std::string base = preview_->base().native();
  const std::optional<uint64_t> free = preview_->FreeBytes();
  // A working copy, and a new version of it where the edit copies.
  streams_.NoteError("deklutr: TMPDIR (" + base + ") has no room for the preview's working " +
                     "copies: an archive of " + std::to_string(archive_bytes) +
                     " bytes needs up to " + std::to_string(2 * archive_bytes) + " bytes there" +
                     (free ? ", " + std::to_string(*free) + " are free" : std::string()) +
                     "; set TMPDIR to a folder with more room");
}

// Nothing means that the record could not be made or read; an empty list means that no command
// asked for one since the last take, or that none wrote to it.
std::optional<std::vector<std::string>> HostChildren::TakeRecord() {
  io_.NoteOtherService();
  // The archive has been previewed: its working copies go now.
  working_.Remove();
  // Moving the descriptor out leaves record_ invalid, so the next Execute makes a new file, and
  // this one is closed on return by whichever path.
  const UniqueFd record(std::move(record_));
  const bool lost = std::exchange(record_lost_, false);
  if (lost) return std::nullopt;
  if (!record.valid()) return std::vector<std::string>();
  return ReadRecord(record.get());
}

}  // namespace dkl
